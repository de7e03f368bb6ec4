#include <builtin_tree/tree.hpp>

#include <atomic>
#include <cstring>
#include <type_traits>

#include "live/live.hpp"
#include "path_hash.hpp"
#include "words.hpp"

namespace builtin_tree {

static_assert(sizeof(entry) == 32 && alignof(entry) == 8 && std::is_standard_layout_v<entry>,
              "the generator writes 32-byte entries aligned to 8");
static_assert(sizeof(tree) == 56 && alignof(tree) == alignof(entry) &&
                  std::is_trivially_destructible_v<tree> && std::is_standard_layout_v<tree>,
              "the generator writes a tree as its root entry and the head of its index");

namespace {

constexpr std::string_view no_such_file = "file does not exist";
constexpr std::string_view not_a_directory = "not a directory";
constexpr std::string_view is_a_directory = "is a directory";

// Null, as for a path that names nothing, after saying why on standard
// error, once: what a library without the live mode gives for each call on a
// live tree, whose index is empty, as a live library gives where the walk
// fails.
const entry* unread_live() {
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    live::tell("this tree is live: link it with a builtin_tree built with BUILTIN_TREE_LIVE=ON");
  }
  return nullptr;
}

// A live tree's description, which lies where its root's name would, after
// its size; for the live mode alone.
[[maybe_unused]] std::string_view description_of(const entry& root) {
  const char* const at = root.name().data();
  std::uint64_t size = 0;
  std::memcpy(&size, at, sizeof size);
  return {at + sizeof size, static_cast<std::size_t>(size)};
}

}  // namespace

const entry* tree::open(std::string_view path) const {
  if constexpr (live::live_build) {
    if ((root_.flags_ & entry::live_flag) != 0) {
      return live::open(*this, description_of(root_), path, true);
    }
  }
  // Without the live mode, a live tree's flag is looked at for "." and
  // where a lookup finds nothing, as every other lookup of such a tree does,
  // its index empty: a lookup that finds something costs no more.
  const auto unless_live = [this](const entry* found) {
    return !live::live_build && (root_.flags_ & entry::live_flag) != 0 ? unread_live() : found;
  };
  if (path.size() == 1 && path.front() == '.') return unless_live(&root_);
  // As no path of the index is.
  if (path.empty() || path.size() >= path_limit) return unless_live(nullptr);
  const std::uint64_t hash = path_hash(path);
  const std::uint32_t key = path_key(hash, path.size());
  const auto* slots = root_.at<std::uint32_t>(slots_);
  const entry* rows = root_.at<entry>(rows_);
  for (std::uint64_t slot = hash & slot_mask_;; slot = (slot + 1) & slot_mask_) {
    const std::uint32_t row = slots[2 * slot + 1];
    if (row == 0) return unless_live(nullptr);
    // The key says the entry's path is as long as `path`, and it ends
    // where the entry's name does.
    if (slots[2 * slot] == key) {
      const entry& e = rows[row - 1];
      const auto* end = reinterpret_cast<const unsigned char*>(e.name().data() + e.name().size());
      const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
      if (words::same_bytes(end - path.size(), bytes, path.size())) return &e;
    }
  }
}

// The error is written in place, into the result the caller receives: a
// copy of the path made and then moved there would cost a failed lookup
// more than the lookup itself.
template <class Result>
Result tree::failed(std::string_view op, std::string_view path, std::string_view reason) noexcept {
  Result result;
  result.err.emplace(op, path, reason);
  return result;
}

dir_result tree::read_dir(std::string_view path) const {
  const entry* opened = open(path);
  if (opened == nullptr) return failed<dir_result>("open", path, no_such_file);
  if (!opened->is_dir()) return failed<dir_result>("read", path, not_a_directory);
  dir_result result;
  result.entries = opened->children();
  return result;
}

file_result tree::read_file(std::string_view path) const {
  const entry* opened = nullptr;
  if constexpr (live::live_build) {
    // A live file's content alone: its entry need not be the one that its
    // directory's listing holds.
    opened = (root_.flags_ & entry::live_flag) != 0
                 ? live::open(*this, description_of(root_), path, false)
                 : open(path);
  } else {
    opened = open(path);
  }
  if (opened == nullptr) return failed<file_result>("open", path, no_such_file);
  if (opened->is_dir()) return failed<file_result>("read", path, is_a_directory);
  file_result result;
  result.bytes = opened->bytes();
  return result;
}

entry_result tree::find(std::string_view path) const {
  const entry* opened = open(path);
  if (opened == nullptr) return failed<entry_result>("open", path, no_such_file);
  entry_result result;
  result.found = opened;
  return result;
}

std::errc path_error::code() const noexcept {
  if (reason == not_a_directory) return std::errc::not_a_directory;
  if (reason == is_a_directory) return std::errc::is_a_directory;
  return std::errc::no_such_file_or_directory;
}

}  // namespace builtin_tree
