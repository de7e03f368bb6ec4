#include "live.hpp"

#include <bit>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>

#include "../../generator/contents.hpp"
#include "../../generator/live/description.hpp"
#include "../../generator/scan.hpp"
#include "../../generator/table.hpp"

namespace builtin_tree::live {

namespace {

using namespace builtin_tree::gen;

// The tree's section as the generator lays it out: the tree's variable at
// offset 0, then each file's content at a boundary, after its digest and
// before a 0 byte, then the table.
class memory_sink : public content_sink {
 public:
  explicit memory_sink(digest_kind digest) : digest_(digest) { section_.resize(tree_size); }

  status add(const platform::handle& file, const std::string& path, const platform::file_info& info,
             std::uint64_t& offset) override {
    align();
    const std::size_t digest_at = section_.size();
    offset = digest_at + digest_size(digest_);
    section_.resize(offset + info.size + 1);
    std::size_t got = 0;
    if (status s = platform::read_at(file, path, &section_[offset], info.size, 0, got)) return s;
    // A file that shrank or grew since the walk looked at it.
    char past = 0;
    std::size_t more = 0;
    if (status s = platform::read_at(file, path, &past, 1, info.size, more)) return s;
    if (got != info.size || more != 0) return failure{path, std::string(changed_while_read)};
    if (digest_ == digest_kind::none) return std::nullopt;
    const std::unique_ptr<hasher> hash = make_sha256();
    if (!hash) return no_sha256(path);
    hash->add(std::string_view(section_).substr(offset, info.size));
    std::string bytes;
    if (!hash->finish(bytes)) return failure{path, "could not be digested: OpenSSL failed"};
    section_.replace(digest_at, bytes.size(), bytes);
    return std::nullopt;
  }

  void align() {
    section_.resize((section_.size() + content_alignment - 1) / content_alignment *
                    content_alignment);
  }

  std::string& section() { return section_; }

 private:
  digest_kind digest_;
  std::string section_;
};

// The section of what the described directories hold now.
status lay_out(std::string_view description, std::string& section) {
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
    memory_sink sink(d.digest);
    node root;
    last = scan(d.base, d.dirs, chosen, &sink, root);
    if (last && last->reason == changed_while_read) continue;
    if (last) return last;
    sink.align();
    const table t = table_bytes(root, sink.section().size(), order, d.digest);
    section = std::move(sink.section());
    section.replace(0, t.tree.size(), t.tree);
    section += t.entries;
    return std::nullopt;
  }
  return last;
}

// What the calls so far have laid out, kept for the rest of the program.
struct kept {
  std::mutex lock;
  // Each live tree's latest section.
  std::unordered_map<const tree*, std::string_view> latest;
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
  std::string section;
  const status s = lay_out(description, section);
  kept& k = everything_kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  if (s) {
    const std::string text = message(*s);
    if (k.told.insert(text).second) {
      static_cast<void>(std::fprintf(stderr, "builtin_tree (live): %s\n", text.c_str()));
    }
    return nullptr;
  }
  std::string_view& latest = k.latest[&live];
  if (latest != section) {
    // The contents start at boundaries from the start of memory.
    auto* bytes =
        static_cast<char*>(::operator new (section.size(), std::align_val_t{content_alignment}));
    static_cast<void>(section.copy(bytes, section.size()));
    latest = std::string_view(bytes, section.size());
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the section starts with a tree
  return reinterpret_cast<const tree*>(latest.data());
}

}  // namespace builtin_tree::live
