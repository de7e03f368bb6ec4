#include "steps.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "depfile.hpp"
#include "header.hpp"
#include "layout/compress/pool.hpp"
#include "layout/contents.hpp"
#include "shard_contents.hpp"
#include "step_index.hpp"
#include "tree_object.hpp"
#include "walk/inputs.hpp"
#include "walk/platform/platform.hpp"
#include "walk/records.hpp"
#include "walk/scan.hpp"

namespace builtin_tree::gen {

namespace {

constexpr std::string_view plan_kind = "builtin-tree plan 3";
constexpr std::string_view shard_kind = "builtin-tree shard 5";

// FNV-1a: the same shard for the same path on every machine.
std::uint64_t shard_of(std::string_view tree_path, std::uint64_t shards) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : tree_path) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return hash % shards;
}

// Each shard's files in a directory of its own, so that no directory of a
// large tree's steps grows with it: every run lists the directory of each of
// its outputs, for the temporary files that killed runs left there.
std::string shard_dir(const std::string& plan, std::uint64_t shard) {
  return plan + "." + std::to_string(shard);
}

std::string shard_path(const std::string& plan, std::uint64_t shard) {
  return shard_dir(plan, shard) + "/list";
}

// The plan of the shard list `list`, <plan>.<i>/list; empty for a list
// of another name.
std::string plan_of(const std::string& list) {
  constexpr std::string_view tail = "/list";
  if (!list.ends_with(tail)) return {};
  const std::string dir = list.substr(0, list.size() - tail.size());
  const std::size_t dot = dir.rfind('.');
  if (dot == std::string::npos || dot + 1 == dir.size() ||
      dir.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
    return {};
  }
  return dir.substr(0, dot);
}

std::string on_disk(const std::string& base, std::string_view tree_path) {
  return base + "/" + std::string(tree_path);
}

// Calls `visit` with each node below `dir` and its path in the tree, parents
// before their children, in byte order of the names at each level.
template <class Node, class Visit>
void for_each_below(Node& dir, const std::string& path, Visit& visit) {
  for (Node& child : dir.children) {
    const std::string child_path = path.empty() ? child.name : path + "/" + child.name;
    visit(child, child_path);
    for_each_below(child, child_path, visit);
  }
}

// The node at `tree_path`, made with its parents where missing.
node& node_at(node& root, std::string_view tree_path) {
  node* at = &root;
  while (true) {
    const std::size_t slash = tree_path.find('/');
    const std::string_view element = tree_path.substr(0, slash);
    // A plan comes in byte order: the node is the last child made, or one
    // after it. Children are kept in that order, found by halves otherwise.
    std::vector<node>& children = at->children;
    if (children.empty() || std::string_view(children.back().name) < element) {
      at = &children.emplace_back(node{std::string(element), {}, true, {}, 0, 0, 0, {}, 0, {}});
    } else if (children.back().name == element) {
      at = &children.back();
    } else {
      auto it = std::lower_bound(children.begin(), children.end(), element,
                                 [](const node& n, std::string_view e) { return n.name < e; });
      if (it == children.end() || it->name != element) {
        it = children.insert(it, node{std::string(element), {}, true, {}, 0, 0, 0, {}, 0, {}});
      }
      at = &*it;
    }
    if (slash == std::string_view::npos) return *at;
    tree_path.remove_prefix(slash + 1);
  }
}

// Opens the files of a shard as the walk found them: each DIR as the walk
// opened it, following a link, and below it only where links are followed.
// Keeps open the directories that lead to the file opened last, so that the
// files of one directory, which come together, open it once.
class opener {
 public:
  opener(std::string base, bool follow_links) : base_(std::move(base)), follow_(follow_links) {}

  // Opens `below`, a file below the DIR `dir`.
  status open(std::string_view dir, std::string_view below, platform::handle& file,
              platform::file_info& info) {
    if (!root_.is_open() || dir != dir_) {
      chain_.clear();
      dir_ = dir;
      if (status s = platform::open_directory(on_disk(""), root_)) return s;
    }
    // The directories of the path, reusing those the last file shared.
    std::size_t level = 0;
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = below.find('/', start);
      if (slash == std::string_view::npos) break;
      const std::string_view dir = below.substr(0, slash);
      if (level >= chain_.size() || chain_[level].path != dir) {
        chain_.resize(level);
        const platform::handle& parent = level == 0 ? root_ : chain_[level - 1].handle;
        const std::string name(below.substr(start, slash - start));
        const std::string path = on_disk(dir);
        platform::handle opened;
        platform::file_info ignored;
        platform::kind found = platform::kind::directory;
        status s = follow_
                       ? platform::open_followed(parent, name, path, true, opened, ignored, found)
                       : platform::open_subdirectory(parent, name, path, opened, found);
        if (s) return s;
        if (!opened.is_open()) return refused(path, found);
        chain_.push_back({std::string(dir), std::move(opened)});
      }
      ++level;
      start = slash + 1;
    }
    chain_.resize(level);
    const platform::handle& parent = level == 0 ? root_ : chain_[level - 1].handle;
    const std::string path = on_disk(below);
    const std::string name(below.substr(start));
    platform::kind found = platform::kind::file;
    status s = follow_ ? platform::open_followed(parent, name, path, true, file, info, found)
                       : platform::open_file(parent, name, path, file, info, found);
    if (s) return s;
    if (!file.is_open() || found != platform::kind::file) {
      file = platform::handle();
      return refused(path, found);
    }
    return std::nullopt;
  }

 private:
  struct open_dir {
    std::string path;
    platform::handle handle;
  };

  // The path of `below`, below the DIR open now.
  [[nodiscard]] std::string on_disk(std::string_view below) const {
    std::string path = base_;
    if (dir_ != ".") path.append("/").append(dir_);
    if (!below.empty()) path.append("/").append(below);
    return path;
  }

  static failure refused(const std::string& path, platform::kind found) {
    return failure{path, kind_reason(found)};
  }

  std::string base_;
  bool follow_;
  std::string dir_;
  platform::handle root_;
  std::vector<open_dir> chain_;
};

// The records of the file at `path`, which starts with the record `kind`.
status read_records(const std::string& path, std::string_view kind, std::string& bytes,
                    std::optional<record_reader>& reader) {
  if (status s = platform::read_whole(path, bytes)) return s;
  reader.emplace(bytes);
  std::string_view first;
  if (!reader->next(first) || first != kind) return malformed(path);
  return std::nullopt;
}

// Checks the outputs against what the step that wrote `step`.seen read,
// where it ran: the walk's directories, or a shard's files.
status check_seen(const std::string& step, output_guard& guard) {
  std::vector<input> read;
  if (!read_seen(step, read)) return std::nullopt;
  for (const input& i : read) {
    if (status s = guard.check(i.seen.id, i.path)) return s;
  }
  return std::nullopt;
}

// A step with a depfile is judged by the build tool; one without by the
// look.
judged judged_by(const depfile_options& depfile) {
  return depfile.path.empty() ? judged::by_look : judged::by_times;
}

}  // namespace

failure malformed(const std::string& path) {
  return failure{path, "is not a file of this builtin-tree-gen; build the tree again"};
}

void add_walk_paths(const std::string& plan, std::uint64_t shards, std::vector<named_path>& out) {
  out.push_back({"--plan", plan});
  out.push_back({"--plan's stamp", plan + ".stamp"});
  out.push_back({"--plan's record of what it read", plan + ".seen"});
  for (std::uint64_t i = 0; i < shards; ++i) {
    out.push_back({"--plan's shard directory", shard_dir(plan, i)});
    out.push_back({"--plan's shard list", shard_path(plan, i)});
  }
}

void add_shard_paths(const std::string& shard_list, std::vector<named_path>& out) {
  out.push_back({"--shard", shard_list, true});
  out.push_back({"--shard's contents", shard_list + ".contents"});
  out.push_back({"--shard's index", shard_list + ".index"});
  out.push_back({"--shard's record of what it read", shard_list + ".seen"});
}

// Which file is at a path: a file replaced by another, even one that
// carries an older time, changes it. One changed in place changes its time,
// which the shard's depfile names.
std::string identity(const platform::file_info& f) { return std::to_string(f.id.number); }

status write_plan(const std::string& base, std::span<const std::string> dirs,
                  const selection& chosen, std::uint64_t shards, content_form form,
                  const std::string& plan, const depfile_options& depfile,
                  platform::file_time began, std::string& changed, output_guard& guard) {
  node root;
  if (status s = scan(base, dirs, chosen, nullptr, guard, root)) return s;
  // The walk reads the directories, which its depfile names; a file that
  // changes after the walk is its shard's to read.
  const std::vector<input> read = inputs_of(root, false);
  settle(read, began, judged_by(depfile), changed);
  if (!changed.empty()) return std::nullopt;
  std::string whole;
  add_record(whole, plan_kind);
  add_record(whole, base);
  add_record(whole, shards);
  add_record(whole, digest_name(form.digest));
  std::vector<std::string> lists(shards);
  for (std::string& list : lists) {
    add_record(list, shard_kind);
    add_record(list, base);
    add_record(list, digest_name(form.digest));
    add_record(list, encoding_names(form.encodings));
    add_record(list, chosen.follow_links ? "follow" : "");
    // How many shards a build may run at once, which share the cores.
    add_record(list, shards);
  }
  auto visit = [&](const node& n, const std::string& tree_path) {
    add_record(whole, n.is_dir ? "d" : "f");
    add_record(whole, tree_path);
    if (n.is_dir) return;
    // The file's DIR, and its path below it, where the shard opens it.
    const std::string& dir = dirs[n.dir];
    const std::size_t dir_size = base.size() + (dir == "." ? 0 : dir.size() + 1);
    std::string& list = lists[shard_of(tree_path, shards)];
    add_record(list, dir);
    add_record(list, std::string_view(n.source).substr(dir_size + 1));
    add_record(list, tree_path);
    add_record(list, identity(n.seen));
  };
  for_each_below(root, "", visit);
  const std::vector<std::string> dirs_on_disk = paths_of(read);
  const std::string stamp = plan + ".stamp";
  if (!depfile.path.empty()) {
    if (status s = write_depfile(depfile, stamp, dirs_on_disk, began)) return s;
  }
  bool rewritten = false;
  for (std::uint64_t i = 0; i < shards; ++i) {
    if (status s = platform::make_directory(shard_dir(plan, i))) return s;
    if (status s = platform::write_changed(shard_path(plan, i), lists[i], began, rewritten))
      return s;
  }
  if (status s = platform::write_changed(plan, whole, began, rewritten)) return s;
  if (status s = write_seen(plan, read, began)) return s;
  // A new stamp when anything changed, or when there is none yet.
  std::string old_stamp;
  if (rewritten || platform::read_whole(stamp, old_stamp)) {
    return platform::write_whole(stamp, {}, began);
  }
  return std::nullopt;
}

status write_shard(const std::string& shard_list, const depfile_options& depfile,
                   platform::file_time began, std::string& changed, output_guard& guard) {
  if (const std::string plan = plan_of(shard_list); !plan.empty()) {
    if (status s = check_seen(plan, guard)) return s;
  }
  std::string bytes;
  std::optional<record_reader> list;
  if (status s = read_records(shard_list, shard_kind, bytes, list)) return s;
  std::string_view base;
  std::string_view digest_record;
  std::string_view encodings_record;
  content_form form;
  std::string_view follow;
  std::uint64_t shards = 0;
  if (!list->next(base) || !list->next(digest_record) ||
      !digest_named(digest_record, form.digest) || !list->next(encodings_record) ||
      !encodings_named(encodings_record, form.encodings) || !list->next(follow) ||
      !list->next(shards) || shards == 0) {
    return malformed(shard_list);
  }

  // What the shard's last run made, read before this one replaces it.
  earlier_contents earlier(shard_list + ".index", shard_list + ".contents");
  platform::output_file contents;
  if (status s = contents.create(shard_list + ".contents")) return s;
  // The build tool may run every shard at once: they share the processors.
  const auto steps =
      static_cast<unsigned>(std::min<std::uint64_t>(shards, std::numeric_limits<unsigned>::max()));
  content_appender appender(contents, 0, form, {threads_for(steps), &earlier, shard_list});
  std::vector<input> files;
  std::vector<std::string_view> tree_paths;
  opener open(std::string{base}, follow == "follow");
  std::string_view dir;
  std::string_view below;
  std::string_view tree_path;
  std::string_view walked;  // the file's identity when the walk saw it
  while (list->next(dir) && list->next(below) && list->next(tree_path) && list->next(walked)) {
    platform::handle file;
    platform::file_info info;
    if (status s = open.open(dir, below, file, info)) return s;
    std::string source =
        on_disk(std::string(base),
                dir == "." ? std::string(below) : std::string(dir) + "/" + std::string(below));
    if (status s = guard.check(info.id, source)) return s;
    files.push_back({std::move(source), info});
    tree_paths.push_back(tree_path);
    if (status s = appender.append(file, files.back().path, info)) return s;
  }
  if (!list->ok()) return malformed(shard_list);
  if (status s = appender.finish()) return s;
  if (status s = contents.flush()) return s;
  settle(files, began, judged_by(depfile), changed);
  if (!changed.empty()) return std::nullopt;
  std::string index;
  add_index_head(index, form, contents.position(), 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const placement& placed = appender.placements()[i];
    add_index_entry(index, {tree_paths[i], files[i].path, files[i].seen.size, placed.offset,
                            placed.end, placed.encoded});
  }
  const std::string index_path = shard_list + ".index";
  if (!depfile.path.empty()) {
    if (status s = write_depfile(depfile, index_path, paths_of(files), began)) return s;
  }
  if (status s = contents.commit(began)) return s;
  if (status s = write_seen(shard_list, files, began)) return s;
  return platform::write_whole(index_path, index, began);
}

status look_again(const std::string& plan, std::uint64_t shards, platform::file_time began) {
  std::vector<std::string> steps{plan};
  for (std::uint64_t i = 0; i < shards; ++i) steps.push_back(shard_path(plan, i));
  // Looking at a file is the system's work, which runs on every core it is
  // given: the steps are shared out among as many threads as the machine
  // runs at once, or one a step where there are fewer steps.
  std::vector<unsigned char> stale(steps.size());  // not vector<bool>: one byte to a thread
  std::atomic<std::size_t> next{0};
  const auto look = [&] {
    for (std::size_t i = next++; i < steps.size(); i = next++) {
      stale[i] = step_stale(steps[i]) ? 1 : 0;
    }
  };
  {
    std::vector<std::jthread> helpers;
    const std::size_t wanted =
        std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1U, 16U),
                              steps.size()) -
        1;
    for (std::size_t i = 0; i < wanted; ++i) {
      // One that cannot be started leaves its share to the others.
      try {
        helpers.emplace_back(look);
      } catch (const std::system_error&) {
        break;
      }
    }
    look();
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string trigger = steps[i] + ".changed";
    if (!stale[i] && platform::regular_file(trigger)) continue;
    // Before the first walk, a shard's directory too.
    if (i > 0) {
      if (status s = platform::make_directory(shard_dir(plan, i - 1))) return s;
    }
    if (status s = platform::write_whole(trigger, {}, began)) return s;
  }
  return std::nullopt;
}

status write_object_from_plan(const target& t, std::string_view variable, const std::string& plan,
                              const std::string& output, const std::string& header,
                              platform::file_time modified, output_guard& guard) {
  std::string plan_bytes;
  std::optional<record_reader> entries;
  if (status s = read_records(plan, plan_kind, plan_bytes, entries)) return s;
  std::string_view base;
  std::uint64_t shards = 0;
  std::string_view digest_record;
  content_form form;
  if (!entries->next(base) || !entries->next(shards) || shards == 0 ||
      !entries->next(digest_record) || !digest_named(digest_record, form.digest)) {
    return malformed(plan);
  }
  if (status s = check_seen(plan, guard)) return s;
  for (std::uint64_t i = 0; i < shards; ++i) {
    if (status s = check_seen(shard_path(plan, i), guard)) return s;
  }

  // The tree, then each shard's files in the order of its list.
  node root{{}, {}, true, {}, 0, 0, 0, {}, 0, {}};
  std::string_view kind;
  std::string_view tree_path;
  while (entries->next(kind) && entries->next(tree_path)) {
    node_at(root, tree_path).is_dir = kind == "d";
  }
  if (!entries->ok()) return malformed(plan);
  std::vector<std::vector<std::pair<std::string, node*>>> shard_files(shards);
  auto visit = [&](node& n, const std::string& path) {
    if (!n.is_dir) shard_files[shard_of(path, shards)].emplace_back(path, &n);
  };
  for_each_below(root, "", visit);

  // The shards hold the contents as they lie, compressed forms and all.
  object_writer object(t, variable, form);
  if (status s = object.create(output)) return s;
  shard_contents contents(object, form.digest);
  for (std::uint64_t i = 0; i < shards; ++i) {
    const std::string shard = shard_path(plan, i);
    std::string index_bytes;
    std::optional<record_reader> index;
    if (status s = read_records(shard + ".index", index_kind, index_bytes, index)) return s;
    index_head head;
    if (!read_index_head(*index, head) || head.digest != form.digest || head.origin != 0) {
      return malformed(shard + ".index");
    }
    std::vector<shard_file> placed;
    placed.reserve(shard_files[i].size());
    for (const auto& [expected, file] : shard_files[i]) {
      index_entry e;
      if (!read_index_entry(*index, e) || e.tree_path != expected ||
          e.encoded >= bit_of(encoding{all_encodings.size()})) {
        return malformed(shard + ".index");
      }
      if (status s = object.check_file(std::string(e.source), e.size)) return s;
      file->size = e.size;
      file->encoded = static_cast<std::uint32_t>(e.encoded);
      placed.push_back({e.offset, e.end, file});
    }
    if (status s =
            contents.add(shard + ".contents", head.contents_size, shard + ".index", placed)) {
      return s;
    }
  }
  if (status s = object.finish(root)) return s;
  if (!header.empty()) {
    if (status s = write_header(header, variable, modified)) return s;
  }
  return object.commit(modified);
}

}  // namespace builtin_tree::gen
