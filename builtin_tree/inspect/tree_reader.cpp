/*
 * Reads one tree out of the bytes of a section and checks it as it goes, so that a damaged one
 * ends in a failure and not in a read out of bounds. read() takes the root first, then the index,
 * and then either a live tree's description or the entries, depending on the root's flags. The
 * entries come after the index because each path is checked against the slots that read_index()
 * stored. Offsets are relative to the structure that holds them: moved() resolves them, and
 * inside() bounds them and tracks how far the tree reaches.
 */
#include "tree_reader.hpp"

#include <builtin_tree/tree.hpp>

#include <algorithm>
#include <optional>

#include "layout/table.hpp"
#include "src/path_hash.hpp"

namespace builtin_tree::inspect {

namespace {

using gen::byte_order;
using gen::byte_reader;
using gen::failure;
using gen::status;

// builtin_tree::entry's flags.
constexpr std::uint32_t directory_flag = 1;
constexpr std::uint32_t sha256_flag = 2;
// The flag of the form at place i in encoding_names is this one shifted left by i: 4, then 8, and
// so on.
constexpr std::uint32_t first_form_flag = 4;
constexpr std::uint32_t live_flag = 32;
constexpr std::uint64_t sha256_size = 32;
// An offset and a size of eight bytes each; the form's digest follows the record where the file
// has digests.
constexpr std::uint64_t form_record_size = 16;
// A key of four bytes, then a row of four bytes. Rows count from 1 here, and 0 marks an empty
// slot.
constexpr std::uint64_t slot_size = 8;

constexpr std::string_view not_a_path =
    "is not a path that a tree may hold (an empty, \".\" or \"..\" element, an absolute path, or "
    "not UTF-8): the file is damaged or was made to mislead";

// `from` moved by the two's complement offset `by`, where it stays at or
// below `limit`.
std::optional<std::uint64_t> moved(std::uint64_t from, std::uint64_t by, std::uint64_t limit) {
  // A clear top bit means a move forward. Comparing with limit - from, after making sure that this
  // cannot wrap, avoids a sum that could overflow.
  if (by >> 63U == 0) {
    if (from > limit || by > limit - from) return std::nullopt;
    return from + by;
  }
  // Negating an unsigned number gives the distance back: for 0xFFFFFFFFFFFFFFF8 it is 8, so from
  // 100 the result is 92. Only a move to before 0 is refused here; the limit needs no test as long
  // as `from` is itself within it.
  const std::uint64_t back = 0 - by;
  if (back > from) return std::nullopt;
  return from - back;
}

// The fields change meaning with the kind of entry. For a file `content` leads to its bytes and
// `size` counts them; for a directory `content` leads to its first child and `size` counts the
// children. In a live tree's root, `name` leads to the description.
struct raw_entry {
  std::uint64_t name, content, size, name_size, flags;
};

// What a reading of one tree keeps as it goes.
class reader {
 public:
  // `out` and `cost` belong to the caller and must outlive the reader. `cost` is added to and not
  // reset, so it can run on over several readings.
  reader(std::string_view region, std::uint64_t at, byte_order order, tree_read& out,
         std::uint64_t& cost)
      : region_(region), at_(at), r_(region, order), out_(out), cost_(cost) {}

  status read();

 private:
  // Whether `size` bytes from `pos` lie in the region; the furthest end
  // seen is the tree's.
  bool inside(std::uint64_t pos, std::uint64_t size) {
    // The first test makes the subtraction in the second one valid; adding the two numbers instead
    // could wrap.
    if (pos > region_.size() || size > region_.size() - pos) return false;
    end_ = std::max(end_, pos + size);
    return true;
  }
  std::optional<raw_entry> entry_at(std::uint64_t pos) {
    if (!inside(pos, gen::entry_size)) return std::nullopt;
    // The reads are dereferenced without a test because inside() has just covered the whole entry.
    return raw_entry{*r_.u64(pos), *r_.u64(pos + 8), *r_.u64(pos + 16), *r_.u32(pos + 24),
                     *r_.u32(pos + 28)};
  }
  status read_index(std::uint64_t slots, std::uint64_t mask);
  status read_live(const raw_entry& root);
  status read_entries(const raw_entry& root, std::uint64_t rows);
  status read_file(const raw_entry& e, std::uint64_t pos, tree_entry& file);
  status check_indexed(const std::string& path, std::uint64_t row, std::uint64_t name_end);

  std::string_view region_;
  std::uint64_t at_;
  byte_reader r_;
  tree_read& out_;
  std::uint64_t& cost_;
  std::uint64_t end_ = 0;
  // The index: each slot's key and row, and the slot of each row.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slots_;
  std::vector<std::uint64_t> slot_of_row_;
  // From each slot, how many slots on the next empty one is.
  std::vector<std::uint64_t> to_empty_;
};

// Reads the tree's variable: the root entry comes first in it, followed by the offsets of the
// entries and the index and the index's mask. On a failure the output may be half filled;
// read_tree() clears it.
status reader::read() {
  if (!inside(at_, gen::tree_size)) return failure{"", "its variable lies outside its section"};
  const raw_entry root = *entry_at(at_);
  // A missing mark is noted and not refused, so the caller decides what it means.
  out_.marked = r_.bytes(at_ + gen::mark_at, gen::tree_mark.size()) == gen::tree_mark;
  // The root must be a directory, may be live, and may have no other flag and no name.
  if ((root.flags & directory_flag) == 0 || (root.flags & ~(directory_flag | live_flag)) != 0 ||
      root.name_size != 0) {
    return failure{"", "its root is not a tree's root directory"};
  }
  const std::uint64_t rows = *r_.u64(at_ + 32);
  const std::uint64_t slots = *r_.u64(at_ + 40);
  const std::uint64_t mask = *r_.u32(at_ + 48);
  if (status s = read_index(slots, mask)) return s;
  if (status s = (root.flags & live_flag) != 0 ? read_live(root) : read_entries(root, rows)) {
    return s;
  }
  // Measured from the variable to the furthest byte that any check has accepted: with the variable
  // at 64 and that end at 1064, the size is 1000.
  out_.size = end_ - at_;
  return std::nullopt;
}

// Loads the hash table that maps paths to rows, and derives from it how many entries the tree has,
// which slot each row is in, and how far each slot is from an empty one. read_entries() and
// check_indexed() work from these.
status reader::read_index(std::uint64_t slots, std::uint64_t mask) {
  // In 64 bits, adding one to a mask of 32 bits cannot wrap. A mask of 7 gives 8 slots and passes
  // the test below, as 8 & 7 is 0; a mask of 5 gives 6, and 6 & 5 is 4, so it is refused.
  const std::uint64_t count = mask + 1;
  const auto pos = moved(at_, slots, region_.size());
  if ((count & mask) != 0) return failure{"", "its index is not a power of two of slots"};
  // The count is held against the region before it is multiplied and before memory is reserved for
  // it, so a false count can neither overflow nor ask for more than the region justifies.
  if (!pos || count > region_.size() / slot_size || !inside(*pos, count * slot_size)) {
    return failure{"", "its index lies outside its section"};
  }
  std::uint64_t used = 0;
  cost_ += count * slot_size;
  slots_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto key = static_cast<std::uint32_t>(*r_.u32(*pos + i * slot_size));
    const auto row = static_cast<std::uint32_t>(*r_.u32(*pos + i * slot_size + 4));
    slots_.emplace_back(key, row);
    if (row != 0) ++used;
  }
  // A lookup that finds nothing stops at an empty slot.
  if (used == count) return failure{"", "its index has no empty slot"};
  // The number of slots stands for "not seen yet", since no slot has that number. Each filled slot
  // must name a row from 1 to `used` that no other names, so by the end every row has exactly one
  // slot.
  slot_of_row_.assign(used + 1, count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t row = slots_[i].second;
    if (row == 0) continue;
    if (row > used || slot_of_row_[row] != count) {
      return failure{"", "its index names an entry twice, or one that it does not hold"};
    }
    slot_of_row_[row] = i;
  }
  to_empty_.assign(count, 0);
  // The search ends because at least one slot is known to be empty.
  std::uint64_t empty = 0;
  while (slots_[empty].second != 0) ++empty;
  // Goes backward round the ring from an empty slot, so the slot after the current one is already
  // worked out. With 4 slots of which 0 and 3 are filled, it starts at 1: slot 0 gets 1, slot 3
  // gets 2, and slot 2, being empty, gets 0.
  for (std::uint64_t step = 1; step < count; ++step) {
    const std::uint64_t i = (empty + count - step) & mask;
    to_empty_[i] = slots_[i].second == 0 ? 0 : to_empty_[(i + 1) & mask] + 1;
  }
  return std::nullopt;
}

status reader::read_live(const raw_entry& root) {
  const failure unreadable{"", "its description of a live tree is not one the generator writes"};
  // A live tree lists no children, and its index is a single slot, which must be empty to have
  // passed read_index().
  if (root.size != 0 || slots_.size() != 1) return unreadable;
  const auto pos = moved(at_, root.name, region_.size());
  if (!pos || !inside(*pos, 8)) return unreadable;
  // The description's length comes in eight bytes before it, and is checked before the bytes are
  // cut out.
  const std::uint64_t size = *r_.u64(*pos);
  if (!inside(*pos + 8, size)) return unreadable;
  if (gen::read_description(region_.substr(*pos + 8, size), out_.description)) return unreadable;
  out_.live = true;
  // The root is added as the one entry, so entry 0 exists in a live tree as in any other.
  out_.entries.push_back({".", true, 0, {}, {}, {}});
  return std::nullopt;
}

// The entries below the root, as walk() visits them: a frame for each
// directory on the way, and the row of its next child.
status reader::read_entries(const raw_entry& root, std::uint64_t rows) {
  // Element 0 of slot_of_row_ is unused because the index counts rows from 1. The count of entries
  // thus comes from the index, and the walk below must reach exactly that many.
  const std::uint64_t count = slot_of_row_.size() - 1;
  const auto rows_at = moved(at_, rows, region_.size());
  if (!rows_at || count > region_.size() / gen::entry_size ||
      !inside(*rows_at, count * gen::entry_size)) {
    return failure{"", "its entries lie outside its section"};
  }
  // The rows of the children of the entry at `pos`.
  const auto first_child = [&](std::uint64_t pos,
                               const raw_entry& dir) -> std::optional<std::uint64_t> {
    // The offset of an empty directory is not looked at; row 0 with no children makes an empty
    // run.
    if (dir.size == 0) return 0;
    const auto first = moved(pos, dir.content, region_.size());
    // The first child must start exactly on an entry of the table, not before it or in the middle
    // of one.
    if (!first || *first < *rows_at || (*first - *rows_at) % gen::entry_size != 0) {
      return std::nullopt;
    }
    const std::uint64_t row = (*first - *rows_at) / gen::entry_size;
    if (row > count || dir.size > count - row) return std::nullopt;
    return row;
  };
  struct frame {
    std::size_t dir;  // in out_.entries
    std::uint64_t next, end;
    std::string_view previous;  // the last child's name
  };
  const std::string_view lists_outside = "lists entries that lie outside the tree's entries";
  const auto root_first = first_child(at_, root);
  if (!root_first) return failure{".", std::string(lists_outside)};
  out_.entries.push_back({".", true, root.size, {}, {}, {}});
  std::vector<frame> frames{{0, *root_first, *root_first + root.size, {}}};
  // One mark per row. Since a row may be reached once only, a directory that lists itself or one
  // above it cannot keep the walk going for ever.
  std::vector<bool> reached(count, false);
  std::uint64_t path_bytes = 0;
  while (!frames.empty()) {
    if (frames.back().next == frames.back().end) {
      frames.pop_back();
      continue;
    }
    // The frame is advanced before anything is pushed, and what is needed of it is copied, because
    // a push may move the frames in memory.
    const std::uint64_t row = frames.back().next++;
    const std::size_t parent = frames.back().dir;
    const std::string_view previous = frames.back().previous;
    const std::uint64_t pos = *rows_at + row * gen::entry_size;
    const raw_entry e = *entry_at(pos);
    cost_ += gen::entry_size;
    // This reference holds until out_.entries grows, so the new path is built from it before the
    // entry is added.
    const std::string& parent_path = out_.entries[parent].path;
    const auto name_at = moved(pos, e.name, region_.size());
    if (!name_at || !inside(*name_at, e.name_size)) {
      return failure{parent_path, "holds an entry whose name lies outside the tree's section"};
    }
    const std::string_view name = region_.substr(*name_at, e.name_size);
    // Children of the root take their bare name, "a" and not "./a"; deeper ones are joined with a
    // slash.
    std::string path = parent == 0 ? std::string(name) : parent_path + "/" + std::string(name);
    if (name.empty() || name == "." || name.find('/') != std::string_view::npos ||
        !valid_path(name)) {
      return failure{path, std::string(not_a_path)};
    }
    if (reached[row]) return failure{path, "is listed twice"};
    reached[row] = true;
    // Names must rise strictly, which also rules out two children with the same name. An empty
    // `previous` means the first child, since an empty name has been refused by now.
    if (!previous.empty() && !(previous < name)) {
      return failure{path, "does not follow the entry before it in byte order of names"};
    }
    frames.back().previous = name;
    path_bytes += path.size();
    cost_ += path.size();
    if (path.size() >= path_limit) return failure{path, "is longer than a tree's path may be"};
    // Deep nesting repeats the parents' names in each path; this bound keeps the paths built here
    // from growing past the size of the region.
    if (path_bytes > region_.size()) return failure{"", "its paths are longer than it could hold"};
    if (status s = check_indexed(path, row, *name_at + e.name_size)) return s;
    tree_entry made;
    made.path = std::move(path);
    if ((e.flags & directory_flag) != 0) {
      if (e.flags != directory_flag) return failure{made.path, "has flags that no tree sets"};
      const auto first = first_child(pos, e);
      if (!first) return failure{made.path, std::string(lists_outside)};
      made.is_dir = true;
      made.children = e.size;
      // The directory is added before its frame is pushed, so the frame can refer to it by its
      // place. Its frame is then the next one served, which puts everything below it right after
      // it: the unbroken run that find_subtree() needs.
      out_.entries.push_back(std::move(made));
      if (e.size != 0) frames.push_back({out_.entries.size() - 1, *first, *first + e.size, {}});
      continue;
    }
    if (status s = read_file(e, pos, made)) return s;
    out_.entries.push_back(std::move(made));
  }
  // An entry that no directory leads to would be in the index but in no listing.
  if (std::find(reached.begin(), reached.end(), false) != reached.end()) {
    return failure{"", "holds entries that no directory lists"};
  }
  return std::nullopt;
}

// The whole path is laid out before the entry's name, which ends it, and
// the index leads a lookup of it to its row.
status reader::check_indexed(const std::string& path, std::uint64_t row, std::uint64_t name_end) {
  // The first test keeps name_end - path.size() from wrapping below 0.
  if (name_end < path.size() || region_.substr(name_end - path.size(), path.size()) != path) {
    return failure{path, "is not the whole path that the tree lays out for its lookups"};
  }
  const std::uint64_t hash = path_hash(path);
  // The walk counts rows from 0 and the index from 1.
  const std::uint64_t slot = slot_of_row_[row + 1];
  const std::uint64_t mask = slots_.size() - 1;
  const std::uint64_t home = hash & mask;
  // A lookup starts at the home slot and goes on to the first empty one, so this slot must come
  // before that. With 8 slots, home 6 and slot 1, the distance is (1 - 6) & 7 = 3, so slots 6, 7,
  // 0 and 1 must all be filled and to_empty_ of 6 must be at least 4. An empty home has 0 and
  // fails.
  if (slots_[slot].first != path_key(hash, path.size()) ||
      ((slot - home) & mask) >= to_empty_[home]) {
    return failure{path, "is not where the tree's index leads a lookup of it"};
  }
  return std::nullopt;
}

status reader::read_file(const raw_entry& e, std::uint64_t pos, tree_entry& file) {
  // The digest's flag and one flag for each encoding. With two encodings the second part is (4 <<
  // 2) - 4 = 12, which is 4 and 8 together.
  const std::uint32_t known =
      sha256_flag | ((first_form_flag << encoding_names.size()) - first_form_flag);
  if ((e.flags & ~known) != 0) return failure{file.path, "has flags that no tree sets"};
  const auto content = moved(pos, e.content, region_.size());
  // A 0 byte follows each content.
  if (!content || e.size >= region_.size() || !inside(*content, e.size + 1)) {
    return failure{file.path, "has a content that lies outside the tree's section"};
  }
  if (region_[*content + e.size] != '\0') {
    return failure{file.path, "has a content that no 0 byte follows"};
  }
  file.content = region_.substr(*content, e.size);
  // The range of the content, its end excluded and the 0 byte left out; each form adds its own
  // range below.
  out_.contents.emplace_back(*content, *content + e.size);
  const bool digests = (e.flags & sha256_flag) != 0;
  if (digests) {
    // The digest lies directly before the content, so a content too near the start of the region
    // leaves no room for one.
    if (*content < sha256_size || !inside(*content - sha256_size, sha256_size)) {
      return failure{file.path, "has a digest that lies outside the tree's section"};
    }
    file.digest = region_.substr(*content - sha256_size, sha256_size);
  }
  // The forms' records, after the 0 byte, at the next boundary from the
  // content, little-endian on every target.
  const byte_reader little(region_, byte_order::little);
  // Rounds up past the 0 byte to a multiple of 16: a size of 15 gives 16, with the 0 byte at 15,
  // while a size of 16 gives 32, as the 0 byte is then at 16.
  std::uint64_t record = *content + ((e.size + 16) & ~std::uint64_t{15});
  const std::uint64_t record_size = form_record_size + (digests ? sha256_size : 0);
  for (std::size_t i = 0; i < encoding_names.size(); ++i) {
    // A form that the file lacks has no record at all, so `record` moves on only for those
    // present, and they follow each other in the order of encoding_names.
    if ((e.flags & (first_form_flag << i)) == 0) continue;
    const std::string what = "has a " + std::string(encoding_names.at(i)) + " form that ";
    if (!inside(record, record_size))
      return failure{file.path, what + "lies outside the tree's section"};
    // The offset counts from the start of the content, not from the record that holds it.
    const auto at = moved(*content, *little.u64(record), region_.size());
    const std::uint64_t size = *little.u64(record + 8);
    if (!at || !inside(*at, size))
      return failure{file.path, what + "lies outside the tree's section"};
    // Refusing a size of 0 lets empty bytes stand for "no such form" in the reports.
    if (size == 0 || size >= e.size) return failure{file.path, what + "is not smaller than it"};
    file.forms.at(i).bytes = region_.substr(*at, size);
    if (digests) file.forms.at(i).digest = region_.substr(record + form_record_size, sha256_size);
    out_.contents.emplace_back(*at, *at + size);
    record += record_size;
  }
  return std::nullopt;
}

}  // namespace

// Fills `out` completely or leaves it empty: whatever was read before a failure is dropped, so a
// caller cannot take part of a damaged tree for a sound one. The work done is still counted in
// `cost`.
status read_tree(std::string_view region, std::uint64_t at, byte_order order, tree_read& out,
                 std::uint64_t& cost) {
  out = tree_read{};
  reader r(region, at, order, out, cost);
  status s = r.read();
  if (s) out = tree_read{};
  return s;
}

}  // namespace builtin_tree::inspect
