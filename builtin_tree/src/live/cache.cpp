// What a live tree's calls have read, kept so that a call looks only at what
// its path leads through. The structure of the tree (which entries lie where,
// and what the build would refuse) comes from the generator's own walk,
// which lists the directories without opening a file; a call checks each
// directory on its path, and a file it reads, against how it was last seen
// (device, number, size and times), walks the directories again when one
// of them changed, and reads again only a file that changed. A directory or file is
// trusted only once its times lie before the look that saw it by more than
// the file clock may lag: one changed at once again may show the same times.
// A file's content, and a directory's entries, are laid out once per version
// and kept for the rest of the program; unchanged ones are shared.
#include <builtin_tree/tree.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "laid.hpp"
#include "layout/description.hpp"
#include "live.hpp"
#include "src/path_hash.hpp"
#include "walk/scan.hpp"

namespace builtin_tree::live {

namespace {

using namespace builtin_tree::gen;

// A file as a call last read it.
struct file_version {
  platform::file_info seen;
  platform::file_time read_at = 0;  // when the read began
  const entry* laid = nullptr;
};

// A directory's entries as a call last laid them out, and of what.
struct dir_version {
  const entry* laid = nullptr;
  std::vector<const entry*> children;
};

struct live_tree {
  std::mutex lock;
  bool described = false;
  status unreadable;  // of the description
  live_description d;
  selection chosen;
  // The tree as the last walk found it, and when that walk began.
  std::optional<node> root;
  platform::file_time walked_at = 0;
  // Each DIR where that walk found it, open: what lies below it is looked
  // at from there.
  std::vector<std::string> dir_paths;
  std::vector<platform::handle> dirs_open;
  std::unordered_map<std::string, file_version> files;  // by source
  std::unordered_map<std::string, dir_version> dirs;    // by tree path
  arena memory;
  std::string read_buffer;  // a file's bytes as read, kept for the next
};

struct everything {
  std::mutex lock;
  std::unordered_map<const tree*, std::unique_ptr<live_tree>> trees;
  // The failures told on standard error, each once.
  std::set<std::string> told;
};

everything& kept() {
  // Never destroyed: a call from another thread, or a destructor, may come
  // after the end of main().
  static everything* const k = new everything;
  return *k;
}

live_tree& tree_of(const tree& live) {
  everything& k = kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  std::unique_ptr<live_tree>& t = k.trees[&live];
  if (!t) t = std::make_unique<live_tree>();
  return *t;
}

const entry* fail(const failure& f) {
  everything& k = kept();
  const std::string text = message(f);
  const std::lock_guard<std::mutex> hold(k.lock);
  if (k.told.insert(text).second) tell(text);
  return nullptr;
}

// What a look along a path found: an answer, or a change that a walk must
// see first, or a failure.
enum class outcome { done, changed, failed };

struct look {
  live_tree& t;
  bool just_walked;  // the walk of this call: its directories need no check
  bool last;         // the last look of this call: what it finds stands
  status failed;
};

bool settled(const platform::file_info& seen, platform::file_time looked_at) {
  const platform::file_time before = looked_at - platform::file_clock_lag();
  return seen.modified_ns < before && seen.changed_ns < before;
}

// The facts of `source`, below the DIR numbered `dir` or that DIR itself, now.
std::optional<platform::file_info> facts_now(const live_tree& t, std::size_t dir,
                                             const std::string& source) {
  const std::string& top = t.dir_paths[dir];
  if (source.size() <= top.size()) return platform::info_at(source);
  return platform::info_in(t.dirs_open[dir], source.substr(top.size() + 1), source);
}

bool unchanged(const std::optional<platform::file_info>& now, const platform::file_info& seen,
               platform::file_time looked_at) {
  return now && *now == seen && settled(seen, looked_at);
}

// Whether the directories that `n` was listed from hold what the walk saw.
bool dir_unchanged(const look& l, const node& n) {
  if (l.just_walked) return true;
  if (!n.source.empty() && !unchanged(facts_now(l.t, n.dir, n.source), n.seen, l.t.walked_at)) {
    return false;
  }
  return std::all_of(n.laid_here.begin(), n.laid_here.end(), [&](const input& in) {
    return unchanged(platform::info_at(in.path), in.seen, l.t.walked_at);
  });
}

// How often a call looks again at a tree that changed under it before it
// answers as the tree last read whole: more than the generator's retries, as
// a program's tree may be written to all the time (a log, an autosave), and
// a call that gives up answers worse than one that waits a little longer.
constexpr int looks_at_a_changing_tree = 16;

status walk_again(live_tree& t) {
  // As the generator does, a walk that met a change is done again.
  constexpr int attempts = looks_at_a_changing_tree;
  status last;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const platform::file_time began = platform::file_clock();
    node root;
    output_guard no_outputs;  // the program writes none
    last = scan(t.d.base, t.d.dirs, t.chosen, nullptr, no_outputs, root);
    if (last && last->reason == changed_while_read) continue;
    if (last) {
      // Refused until a walk finds it otherwise.
      t.root.reset();
      return last;
    }
    std::vector<std::string> paths;
    std::vector<platform::handle> open;
    for (const std::string& dir : t.d.dirs) {
      std::string& path = paths.emplace_back(t.d.base);
      if (dir != ".") path.append("/").append(dir);
      last = platform::open_directory(path, open.emplace_back());
      if (last) break;
    }
    // One replaced since the walk opened it.
    if (last) continue;
    t.root = std::move(root);
    t.walked_at = began;
    t.dir_paths = std::move(paths);
    t.dirs_open = std::move(open);
    return std::nullopt;
  }
  return last;
}

// The file's entry at `n`, read again where it changed since last read.
outcome file_entry(look& l, const node& n, const entry*& out) {
  live_tree& t = l.t;
  file_version* const known = [&]() -> file_version* {
    const auto it = t.files.find(n.source);
    return it == t.files.end() ? nullptr : &it->second;
  }();
  if (known != nullptr && unchanged(facts_now(t, n.dir, n.source), known->seen, known->read_at)) {
    out = known->laid;
    return outcome::done;
  }
  constexpr int attempts = 4;
  std::string& content = t.read_buffer;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const platform::file_time began = platform::file_clock();
    platform::handle opened;
    platform::file_info info;
    // A failure may be a change that a walk will show, such as a file
    // removed since the walk saw it: it stands once walks find nothing else.
    platform::kind k = platform::kind::file;
    // Opened as the walk would open it, which stays closed where it is no
    // longer a regular file there.
    const std::size_t below = t.dir_paths[n.dir].size() + 1;
    if (status s = platform::open_file_in(t.dirs_open[n.dir], n.source.substr(below), n.source,
                                          t.chosen.follow_links, opened, info, k)) {
      if (!l.last || !platform::info_at(n.source)) return outcome::changed;
      l.failed = std::move(s);
      return outcome::failed;
    }
    if (!opened.is_open()) return outcome::changed;
    // One byte more than its size, which shows a file that grew meanwhile.
    content.resize(info.size + 1);
    std::size_t got = 0;
    if (status s = platform::read_at(opened, n.source, content.data(), content.size(), 0, got)) {
      l.failed = std::move(s);
      return outcome::failed;
    }
    if (got != info.size) continue;
    content.resize(got);
    if (known != nullptr && known->laid->bytes() == content) {
      known->seen = info;
      known->read_at = began;
      out = known->laid;
      return outcome::done;
    }
    std::string digest;
    if (status s = digest_of(t.d.digest, content, n.source, digest)) {
      l.failed = std::move(s);
      return outcome::failed;
    }
    out = lay_file(t.memory, n.name, content, digest);
    t.files[n.source] = {info, began, out};
    return outcome::done;
  }
  // A file that changes throughout reads as it was last read whole.
  if (known != nullptr) {
    out = known->laid;
    return outcome::done;
  }
  l.failed = failure{n.source, std::string(changed_while_read)};
  return outcome::failed;
}

// The directory's entry at `n`, whose tree path is `path`, with everything
// below it as it is now.
outcome dir_entry(look& l, const node& n, const std::string& path, const entry*& out) {
  if (!dir_unchanged(l, n)) return outcome::changed;
  std::vector<const entry*> children(n.children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    const node& child = n.children[i];
    const outcome o =
        child.is_dir
            ? dir_entry(l, child, path.empty() ? child.name : path + "/" + child.name, children[i])
            : file_entry(l, child, children[i]);
    if (o == outcome::done) continue;
    // A directory that changed throughout the walks of this call reads as
    // it was last read whole, as it was before the change going on.
    const auto before = l.t.dirs.find(path);
    if (o == outcome::changed && l.last && before != l.t.dirs.end()) {
      out = before->second.laid;
      return outcome::done;
    }
    return o;
  }
  dir_version& known = l.t.dirs[path];
  if (known.laid == nullptr || known.children != children) {
    known.laid = lay_dir(l.t.memory, n.name, children);
    known.children = std::move(children);
  }
  out = known.laid;
  return outcome::done;
}

// Whether the walk of this call may have missed `name` in `dir`: a listing
// taken while the directory changed, as it may still be, need not show an
// entry renamed over another meanwhile.
bool missed(const look& l, const node& dir, std::string_view name) {
  if (!l.just_walked || l.last) return false;
  const auto there = [&](const std::string& source, const platform::file_info& seen) {
    return !settled(seen, l.t.walked_at) &&
           platform::info_at(source + "/" + std::string(name)).has_value();
  };
  return (!dir.source.empty() && there(dir.source, dir.seen)) ||
         std::any_of(dir.laid_here.begin(), dir.laid_here.end(),
                     [&](const input& in) { return there(in.path, in.seen); });
}

// Whether `known` was laid out from the entries that `dir` lists now.
bool same_listing(const dir_version& known, const node& dir) {
  return known.laid != nullptr && known.children.size() == dir.children.size() &&
         std::equal(known.children.begin(), known.children.end(), dir.children.begin(),
                    [](const entry* e, const node& n) {
                      return e->name() == n.name && e->is_dir() == n.is_dir;
                    });
}

// The entry in the listing of `parent` (at tree path `parent_path`) of its
// `i`th child, whose own entry is `child`: the one that a walk from the
// root reaches, as an embedded tree has one entry per path. The others of
// a listing laid out again for it are as last seen, until a call asks for
// them.
outcome in_parent(look& l, const node& parent, const std::string& parent_path, std::size_t i,
                  const entry* child, const entry*& out) {
  dir_version& known = l.t.dirs[parent_path];
  if (known.laid == nullptr || i >= known.children.size() || known.children[i] != child) {
    if (!same_listing(known, parent)) {
      const entry* whole = nullptr;
      if (const outcome o = dir_entry(l, parent, parent_path, whole); o != outcome::done) return o;
      // The parent as it was before a change going on, which its walk
      // does not show: the entry stands alone.
      if (!same_listing(known, parent)) {
        out = child;
        return outcome::done;
      }
    }
    if (known.children[i] != child) {
      known.children[i] = child;
      known.laid = lay_dir(l.t.memory, parent.name, known.children);
    }
  }
  out = known.laid->children().begin() + i;
  return outcome::done;
}

// The entry at `path`, checking each directory on the way; for a file, the
// one in its parent's listing where `listed`.
outcome entry_at(look& l, std::string_view path, bool listed, const entry*& out) {
  const node* at = &*l.t.root;
  if (path == ".") return dir_entry(l, *at, {}, out);
  const node* parent = nullptr;
  std::size_t index = 0;
  std::size_t parent_size = 0;  // of the parent's tree path
  for (std::size_t from = 0;;) {
    if (!at->is_dir) {
      out = nullptr;
      return outcome::done;
    }
    if (!dir_unchanged(l, *at)) return outcome::changed;
    const std::size_t slash = path.find('/', from);
    const std::string_view element = path.substr(from, slash - from);
    const auto it = std::lower_bound(
        at->children.begin(), at->children.end(), element,
        [](const node& child, std::string_view name) { return child.name < name; });
    if (it == at->children.end() || it->name != element) {
      out = nullptr;
      return missed(l, *at, element) ? outcome::changed : outcome::done;
    }
    parent = at;
    index = static_cast<std::size_t>(it - at->children.begin());
    parent_size = from == 0 ? 0 : from - 1;
    at = &*it;
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  if (!listed && !at->is_dir) return file_entry(l, *at, out);
  const entry* own = nullptr;
  const outcome o =
      at->is_dir ? dir_entry(l, *at, std::string(path), own) : file_entry(l, *at, own);
  if (o != outcome::done) return o;
  return in_parent(l, *parent, std::string(path.substr(0, parent_size)), index, own, out);
}

}  // namespace

const entry* open(const tree& live, std::string_view description, std::string_view path,
                  bool listed) noexcept {
  live_tree& t = tree_of(live);
  const std::lock_guard<std::mutex> hold(t.lock);
  if (!t.described) {
    t.described = true;
    t.unreadable = read_description(description, t.d);
    if (!t.unreadable) {
      t.unreadable = make_selection(t.d.patterns, t.d.prefix, t.d.follow_links, t.chosen);
    }
  }
  if (t.unreadable) return fail(*t.unreadable);
  bool walked = false;
  if (!t.root) {
    if (status s = walk_again(t)) return fail(*s);
    walked = true;
  }
  // As no path of an embedded tree is.
  if (path != "." && (path.empty() || path.size() >= path_limit)) return nullptr;
  constexpr int attempts = looks_at_a_changing_tree;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    look l{t, walked, attempt + 1 == attempts, std::nullopt};
    const entry* found = nullptr;
    const outcome o = entry_at(l, path, listed, found);
    if (o == outcome::done) return found;
    if (o == outcome::failed) return fail(*l.failed);
    // A tree that changed throughout the walks reads as the last one walked
    // whole, as it was before the change going on.
    if (status s = walk_again(t); s && (s->reason != changed_while_read || !t.root)) {
      return fail(*s);
    }
    walked = true;
  }
  return fail(failure{t.d.base, std::string(changed_while_read)});
}

}  // namespace builtin_tree::live
