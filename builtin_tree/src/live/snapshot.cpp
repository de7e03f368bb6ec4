#include "live.hpp"

#include <bit>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>

#include "layout/contents.hpp"
#include "layout/description.hpp"
#include "layout/table.hpp"
#include "walk/scan.hpp"

namespace builtin_tree::live {

namespace {

using namespace builtin_tree::gen;

// Where a file's content lies in a section, with its digest before it, and
// the file as the walk found it.
struct laid_file {
  platform::file_info seen;
  std::uint64_t offset = 0;
};

// A tree as one call laid it out: its section, kept for the rest of the
// program, and where each file's content lies in it, by its path on disk.
struct laid_out {
  std::string_view section;
  // When the walk that read the files began.
  platform::file_time began = 0;
  std::unordered_map<std::string, laid_file> files;
};

// The tree's section as the generator lays it out: the tree's variable at
// offset 0, then each file's content at a boundary, after its digest and
// before a 0 byte, then the table. A file that the last layout `before` read
// and that has not changed since is taken from it rather than read again:
// one whose facts are the same, and whose last change came before that
// layout's walk began, by as much as the file clock may lag.
class memory_sink : public content_sink {
 public:
  memory_sink(digest_kind digest, const laid_out* before) : digest_(digest), before_(before) {
    section_.resize(tree_size);
  }

  status add(const platform::handle& file, const std::string& path, const platform::file_info& info,
             placement& placed) override {
    align();
    const std::size_t digest_at = section_.size();
    const std::size_t offset = digest_at + digest_size(digest_);
    // A live tree has no compressed forms.
    placed = {offset, 0};
    files_[path] = {info, offset};
    if (const laid_file* same = unchanged(path, info)) {
      section_.append(before_->section.substr(same->offset - digest_size(digest_),
                                              digest_size(digest_) + info.size + 1));
      return std::nullopt;
    }
    section_.resize(offset + info.size + 1);
    std::size_t got = 0;
    if (status s = platform::read_at(file, path, &section_[offset], info.size, 0, got)) return s;
    // A file that shrank or grew since the walk looked at it.
    char past = 0;
    std::size_t more = 0;
    if (status s = platform::read_at(file, path, &past, 1, info.size, more)) return s;
    if (got != info.size || more != 0) return failure{path, std::string(changed_while_read)};
    std::string digest;
    if (status s = digest_of(digest_, std::string_view(section_).substr(offset, info.size), path,
                             digest)) {
      return s;
    }
    section_.replace(digest_at, digest.size(), digest);
    return std::nullopt;
  }

  void align() { section_.resize(section_.size() + content_padding(section_.size())); }

  std::string& section() { return section_; }
  std::unordered_map<std::string, laid_file>& files() { return files_; }

 private:
  [[nodiscard]] const laid_file* unchanged(const std::string& path,
                                           const platform::file_info& info) const {
    if (before_ == nullptr) return nullptr;
    const auto it = before_->files.find(path);
    if (it == before_->files.end() || it->second.seen != info) return nullptr;
    const platform::file_time settled = before_->began - platform::file_clock_lag();
    return info.changed_ns < settled && info.modified_ns < settled ? &it->second : nullptr;
  }

  digest_kind digest_;
  const laid_out* before_;
  std::string section_;
  std::unordered_map<std::string, laid_file> files_;
};

// What the described directories hold now, laid out after `before`, if any;
// its section not yet kept.
status lay_out(std::string_view description, const laid_out* before, std::string& section,
               laid_out& out) {
  live_description d;
  if (status s = read_description(description, d)) return s;
  selection chosen;
  if (status s = make_selection(d.patterns, d.prefix, d.follow_links, chosen)) return s;
  constexpr byte_order order =
      std::endian::native == std::endian::little ? byte_order::little : byte_order::big;
  // As the generator does, a walk that met a change is done again.
  constexpr int attempts = 4;
  status last;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    out.began = platform::file_clock();
    memory_sink sink(d.digest, before);
    node root;
    output_guard no_outputs;  // the program writes none
    last = scan(d.base, d.dirs, chosen, &sink, no_outputs, root);
    if (last && last->reason == changed_while_read) continue;
    if (last) return last;
    sink.align();
    const table t = table_bytes(root, sink.section().size(), order, d.digest);
    section = std::move(sink.section());
    section.replace(0, t.tree.size(), t.tree);
    section += t.entries;
    out.files = std::move(sink.files());
    return std::nullopt;
  }
  return last;
}

// What the calls so far have laid out, kept for the rest of the program.
struct kept {
  std::mutex lock;
  // Each live tree's latest layout.
  std::unordered_map<const tree*, std::shared_ptr<const laid_out>> latest;
  // The failures told on standard error, each once.
  std::set<std::string> told;
};

kept& everything_kept() {
  // Never destroyed: a call from another thread, or a destructor, may come
  // after the end of main().
  static kept* const k = new kept;
  return *k;
}

}  // namespace

const tree* snapshot(const tree& live, std::string_view description) noexcept {
  kept& k = everything_kept();
  std::shared_ptr<const laid_out> before;
  {
    const std::lock_guard<std::mutex> hold(k.lock);
    before = k.latest[&live];
  }
  std::string section;
  auto now = std::make_shared<laid_out>();
  const status s = lay_out(description, before.get(), section, *now);
  const std::lock_guard<std::mutex> hold(k.lock);
  std::shared_ptr<const laid_out>& latest = k.latest[&live];
  // A tree that changed throughout the walks of this call reads as the
  // last one read whole, as it was before the change going on.
  if (s && s->reason == changed_while_read && latest) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the section starts with a tree
    return reinterpret_cast<const tree*>(latest->section.data());
  }
  if (s) {
    const std::string text = message(*s);
    if (k.told.insert(text).second) tell(text);
    return nullptr;
  }
  // Another thread may have kept a layout meanwhile; one that holds the
  // same bytes is taken, as is the one before.
  if (latest && latest->section == section) {
    now->section = latest->section;
  } else {
    // The contents start at boundaries from the start of memory.
    auto* bytes =
        static_cast<char*>(::operator new (section.size(), std::align_val_t{content_alignment}));
    static_cast<void>(section.copy(bytes, section.size()));
    now->section = std::string_view(bytes, section.size());
  }
  latest = now;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the section starts with a tree
  return reinterpret_cast<const tree*>(now->section.data());
}

}  // namespace builtin_tree::live
