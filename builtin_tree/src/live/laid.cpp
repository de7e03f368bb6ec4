/*
 * Builds file and directory entries as blocks of bytes taken from an arena, in which each entry
 * finds its name and its content or listing by offsets from its own address. lay_file() copies a
 * file's bytes into one block. lay_dir() copies its children's names but only points at their
 * contents and listings, so children are laid before their directory and their blocks must stay
 * where they are.
 */
#include "laid.hpp"

#include <cstdint>
#include <cstring>
#include <new>

namespace builtin_tree::live {

namespace {

// An entry's fields as builtin_tree::entry reads them, in the order and
// sizes of tree.hpp.
struct raw_entry {
  std::int64_t name;
  std::int64_t content;
  std::uint64_t size;
  std::uint32_t name_size;
  std::uint32_t flags;
};
static_assert(sizeof(raw_entry) == sizeof(entry));

constexpr std::uint32_t directory_flag = 1;
constexpr std::uint32_t sha256_flag = 2;
constexpr std::size_t alignment = 16;
constexpr std::size_t chunk = std::size_t{1} << 20U;

// From the entry at `self` to `to`, as two's complement where it lies before.
std::int64_t offset(const void* self, const void* to) {
  // Unsigned subtraction wraps where a signed one could overflow: a target 32 bytes before `self`
  // converts to -32.
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(to) -
                                   reinterpret_cast<std::uintptr_t>(self));
}

void put(char* at, const raw_entry& e) { std::memcpy(at, &e, sizeof e); }

const entry* entry_at(const char* at) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes laid out as an entry
  return reinterpret_cast<const entry*>(at);
}

}  // namespace

char* arena::take(std::size_t size) {
  // Rounded up, 33 to 48 say, so that next_ stays at a multiple of 16 for the call after.
  size = (size + alignment - 1) & ~(alignment - 1);
  if (size > left_) {
    // A large content takes memory of its own, and leaves the chunk as it is.
    const std::size_t room = size > chunk / 4 ? size : chunk;
    auto* fresh = static_cast<char*>(::operator new (room, std::align_val_t{alignment}));
    if (room != chunk) return fresh;
    // What was left of the chunk before is given up; entries already laid in it stay valid.
    next_ = fresh;
    left_ = room;
  }
  char* const at = next_;
  next_ += size;
  left_ -= size;
  return at;
}

const entry* lay_file(arena& memory, std::string_view name, std::string_view content,
                      std::string_view digest) {
  const std::size_t content_at = sizeof(entry) + digest.size();
  // With a 32-byte digest and 5 bytes of content, the content starts at 64, its 0 byte is at 69
  // and the name starts at 70.
  const std::size_t name_at = content_at + content.size() + 1;
  char* const block = memory.take(name_at + name.size());
  put(block,
      {static_cast<std::int64_t>(name_at), static_cast<std::int64_t>(content_at), content.size(),
       static_cast<std::uint32_t>(name.size()), digest.empty() ? 0 : sha256_flag});
  std::memcpy(block + sizeof(entry), digest.data(), digest.size());
  std::memcpy(block + content_at, content.data(), content.size());
  block[name_at - 1] = 0;
  std::memcpy(block + name_at, name.data(), name.size());
  return entry_at(block);
}

const entry* lay_dir(arena& memory, std::string_view name, std::span<const entry* const> children) {
  std::size_t names = name.size();
  for (const entry* child : children) names += child->name().size();
  const std::size_t entries = sizeof(entry) * (1 + children.size());
  char* const block = memory.take(entries + names);
  char* name_at = block + entries;
  put(block, {offset(block, name_at), static_cast<std::int64_t>(sizeof(entry)), children.size(),
              static_cast<std::uint32_t>(name.size()), directory_flag});
  std::memcpy(name_at, name.data(), name.size());
  name_at += name.size();
  char* at = block + sizeof(entry);
  for (const entry* child : children) {
    const std::string_view child_name = child->name();
    std::memcpy(name_at, child_name.data(), child_name.size());
    // A child's own offsets hold only from its old address, so they are worked out again from this
    // row. In a directory "d" of two children, the first row is at 32 and its name at 97, which
    // gives 65.
    raw_entry e{offset(at, name_at), 0, 0, static_cast<std::uint32_t>(child_name.size()), 0};
    if (child->is_dir()) {
      e.content = offset(at, child->children().data());
      e.size = child->children().size();
      e.flags = directory_flag;
    } else {
      e.content = offset(at, child->bytes().data());
      e.size = child->size();
      e.flags = child->digest() != nullptr ? sha256_flag : 0;
    }
    put(at, e);
    at += sizeof(entry);
    name_at += child_name.size();
  }
  return entry_at(block);
}

}  // namespace builtin_tree::live
