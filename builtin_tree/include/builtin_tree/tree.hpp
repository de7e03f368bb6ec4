/// @file
/// A tree is a read-only file tree laid into the program at build time by
/// builtin_tree_embed(). It is constant data: it needs no start-up work, never
/// changes, and may be read from any thread. Listings and file contents point
/// into it and live as long as the program; nothing is copied. A 0 byte
/// follows every file's content, outside its size, so that a C API may take
/// the content of a text file as a string as it lies. builtin_tree/stream.hpp
/// reads a file as a std::istream. In a live build (BUILTIN_TREE_LIVE) each
/// call reads the tree's directories instead, by the same rules: what it
/// returns is a copy that lives as long as the program, and a later call sees
/// what changed there. Such a tree linked with a library built without
/// BUILTIN_TREE_LIVE fails every call at "open", as a live call does where
/// the directories cannot be read, and standard error says why, once.
///
/// Paths are relative to the tree's root and slash-separated: "." names the
/// root, and every other path is one or more elements joined by single "/",
/// none of them empty, "." or "..", the whole well-formed UTF-8.
#ifndef BUILTIN_TREE_TREE_HPP
#define BUILTIN_TREE_TREE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#if __has_include(<version>)
#include <version>
#endif

/// Trees laid into the program by builtin_tree_embed(), and the calls that
/// read them.
namespace builtin_tree {

class entry;
template <class T>
class view;
/// A directory's children in ascending byte order of their names.
using listing = view<entry>;

namespace detail {
// A file's content as bytes.
[[nodiscard]] view<std::byte> bytes_of(std::string_view content) noexcept;
}  // namespace detail

/// True when `path` follows the path rules of tree.hpp. The empty path is
/// invalid.
[[nodiscard]] bool valid_path(std::string_view path) noexcept;

/// The SHA-256 of a file's content, as builtin_tree_embed(... DIGEST SHA256)
/// lays it into the tree beside the content.
struct sha256 {
  std::array<std::byte, 32> bytes;  ///< in the order SHA-256 gives them

  /// 64 lowercase hexadecimal digits.
  [[nodiscard]] std::string hex() const;
  /// 44 characters of padded base64: what HTML's integrity attribute takes
  /// after "sha256-", and HTTP's Content-Digest between colons.
  [[nodiscard]] std::string base64() const;

  /// Equal when all 32 bytes are.
  ///@{
  friend bool operator==(const sha256& a, const sha256& b) noexcept { return a.bytes == b.bytes; }
  friend bool operator!=(const sha256& a, const sha256& b) noexcept { return !(a == b); }
  ///@}
};

/// The compressed forms that builtin_tree_embed(... COMPRESS ...) lays into
/// the tree beside a file's content, each named as HTTP's Content-Encoding
/// names it.
enum class encoding { gzip, br, zstd };

/// The name of `e` in HTTP's Content-Encoding: "gzip", "br" or "zstd".
[[nodiscard]] constexpr std::string_view encoding_name(encoding e) noexcept {
  return e == encoding::gzip ? "gzip" : e == encoding::br ? "br" : "zstd";
}

/// One entry of a tree, and one element of a listing. Entries exist only inside
/// a tree: they locate their name, content and children relative to their own
/// address, which keeps the generated table free of relocations. Hence they
/// cannot be copied; hold them by reference. Aligned to 8 on every target, as
/// the generator lays them out.
class alignas(8) entry {
 public:
  entry(const entry&) = delete;
  entry& operator=(const entry&) = delete;
  ~entry() = default;

  /// The last element of the entry's path; empty for the root.
  [[nodiscard]] std::string_view name() const noexcept { return {at<char>(name_), name_size_}; }
  /// True for a directory, false for a regular file, the only other kind a
  /// tree holds: a link is laid in as what it leads to.
  [[nodiscard]] bool is_dir() const noexcept { return (flags_ & directory_flag) != 0; }
  /// The content's byte count; 0 for a directory.
  [[nodiscard]] std::size_t size() const noexcept {
    return is_dir() ? 0 : static_cast<std::size_t>(size_);
  }
  /// The content's SHA-256 where the tree was laid in with DIGEST SHA256;
  /// null without it, and for a directory.
  [[nodiscard]] const sha256* digest() const noexcept {
    return (flags_ & sha256_flag) != 0 ? at<sha256>(content_ - sha256_size) : nullptr;
  }
  /// A file's content, as read_file() gives it: a 0 byte follows it, outside
  /// its size, so that its data() is a C string where the content holds no 0
  /// byte itself. Empty for a directory. Two files may share their bytes'
  /// storage (their bytes().data() may be equal): the tree holds each
  /// distinct content once, so rely on no distinct addresses.
  [[nodiscard]] std::string_view bytes() const noexcept {
    return is_dir() ? std::string_view() : std::string_view(at<char>(content_), size_);
  }
  /// The same content as bytes, as file_result::as_bytes() gives it.
  [[nodiscard]] view<std::byte> as_bytes() const noexcept;
  /// Whether the tree holds the content's form in `e`: where the tree was
  /// laid in with COMPRESS and that form is smaller than the content. Never
  /// for a directory or an empty file.
  [[nodiscard]] bool has(encoding e) const noexcept { return (flags_ & flag_of(e)) != 0; }
  /// The content's form in `e`, as it lies in the tree, which starts at a
  /// multiple of 16 bytes from the start of memory; empty where has(e) is
  /// false, as no form is.
  [[nodiscard]] std::string_view encoded(encoding e) const noexcept {
    const unsigned char* record = form_record(e);
    if (record == nullptr) return {};
    return {at<char>(content_ + static_cast<std::int64_t>(little_u64(record))),
            static_cast<std::size_t>(little_u64(record + 8))};
  }
  /// The SHA-256 of encoded(e), where the tree was laid in with DIGEST
  /// SHA256 too; null without it, and where has(e) is false.
  [[nodiscard]] const sha256* encoded_digest(encoding e) const noexcept {
    const unsigned char* record = form_record(e);
    if (record == nullptr || (flags_ & sha256_flag) == 0) return nullptr;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the digest's bytes
    return reinterpret_cast<const sha256*>(record + form_record_size);
  }
  /// A directory's children, as read_dir() lists them. Empty for a file.
  [[nodiscard]] listing children() const noexcept;

 private:
  /// @cond
  friend class tree;
  /// @endcond

  // Integer arithmetic, as the offsets lead outside this object, where
  // pointer arithmetic would not be defined.
  template <class T>
  [[nodiscard]] const T* at(std::int64_t offset) const noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<const T*>(reinterpret_cast<std::uintptr_t>(this) +
                                      static_cast<std::uintptr_t>(offset));
  }

  [[nodiscard]] static constexpr std::uint32_t flag_of(encoding e) noexcept {
    return std::uint32_t{4} << static_cast<unsigned>(e);
  }

  // The form of `e`'s record, or null: after the content's 0 byte, at the
  // next multiple of 16 bytes from the content, a record of each form in
  // the order of the encodings (layout/contents.hpp).
  [[nodiscard]] const unsigned char* form_record(encoding e) const noexcept {
    if (!has(e)) return nullptr;
    std::int64_t offset = content_ + static_cast<std::int64_t>((size_ + 16) & ~std::uint64_t{15});
    const std::int64_t record_size =
        form_record_size + ((flags_ & sha256_flag) != 0 ? sha256_size : 0);
    for (std::uint32_t below = flags_ & (flag_of(e) - 1) & ~(flag_of(encoding{0}) - 1); below != 0;
         below &= below - 1) {
      offset += record_size;
    }
    return at<unsigned char>(offset);
  }
  // The records' integers are little endian on every target, as a shard of
  // a large tree is laid out before its target is known.
  [[nodiscard]] static std::uint64_t little_u64(const unsigned char* bytes) noexcept {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8U | bytes[i];
    return value;
  }

  // The generator writes this layout, in the target's byte order; keep the
  // two in step (layout/table.cpp).
  std::int64_t name_;        // offset from this entry to its name
  std::int64_t content_;     // to the content (file) or first child (directory)
  std::uint64_t size_;       // content bytes (file) or child count (directory)
  std::uint32_t name_size_;  // bytes of the name
  std::uint32_t flags_;      // these:
  static constexpr std::uint32_t directory_flag = 1;
  static constexpr std::uint32_t sha256_flag = 2;  // the digest's bytes precede the content
  // A tree's root only: the tree is read from its directories when asked
  // (BUILTIN_TREE_LIVE), which its name's offset says, its name empty. Past the forms' flags
  // (flag_of()), so that such a root has no form.
  static constexpr std::uint32_t live_flag = 32;
  static constexpr std::int64_t sha256_size = 32;
  // Each form's record: the offset from the content to the form, and the
  // form's size, then its digest where the tree has digests.
  static constexpr std::int64_t form_record_size = 16;
};

/// Elements of the tree that lie next to each other, read-only: a directory's
/// children (listing) or a file's bytes (file_result::as_bytes()). It refers
/// into the tree and copies nothing, and its iterators are pointers to the
/// elements, its reverse iterators std::reverse_iterators of them. Being a
/// contiguous range, under C++20 it converts implicitly to
/// std::span<const T>, and is a view and a borrowed range, as a span is.
template <class T>
class view {
 public:
  /// A pointer to an element, and the reverse iterator over such pointers.
  ///@{
  using iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  ///@}

  /// Empty, as the result of a failed lookup is.
  view() noexcept = default;

  /// The elements first to last, and last to first.
  ///@{
  [[nodiscard]] iterator begin() const noexcept { return data_; }
  [[nodiscard]] iterator end() const noexcept { return data_ + size_; }
  [[nodiscard]] reverse_iterator rbegin() const noexcept { return reverse_iterator(end()); }
  [[nodiscard]] reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }
  ///@}
  /// The number of elements, whether there are none, and the first's address,
  /// which may be null where there are none.
  ///@{
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const T* data() const noexcept { return data_; }
  ///@}
  /// The element at index `i`, the first and the last. These three require
  /// an index below size(), or a view that is not empty.
  ///@{
  [[nodiscard]] const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  [[nodiscard]] const T& front() const noexcept { return data_[0]; }
  [[nodiscard]] const T& back() const noexcept { return data_[size_ - 1]; }
  ///@}

 private:
  /// @cond
  friend class entry;
  friend view<std::byte> detail::bytes_of(std::string_view content) noexcept;
  /// @endcond

  view(const T* first, std::size_t size) noexcept : data_(first), size_(size) {}

  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

inline view<std::byte> detail::bytes_of(std::string_view content) noexcept {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return {reinterpret_cast<const std::byte*>(content.data()), content.size()};
}

inline view<std::byte> entry::as_bytes() const noexcept { return detail::bytes_of(bytes()); }

inline listing entry::children() const noexcept {
  if (!is_dir()) return {};
  return {at<entry>(content_), static_cast<std::size_t>(size_)};
}

/// An owned copy of a path, byte for byte. Short paths are held inline, so
/// that a failed lookup allocates nothing in the common case; longer ones go
/// to the heap, and running out of memory there aborts the program. Reads as a
/// read-only string: a std::string_view, its bytes and their ends, equality
/// and order with any text, and a std::hash.
class path_copy {
  // What reads as a std::string_view, for the comparisons below.
  template <class Text>
  using text_only = std::enable_if_t<std::is_convertible_v<const Text&, std::string_view>>;

 public:
  /// Empty.
  path_copy() noexcept = default;
  /// A copy of `bytes`, which as a `const char*` is a C string, never null.
  /// Implicit: a copy of a path stands wherever the path would.
  ///@{
  path_copy(std::string_view bytes) noexcept { assign(bytes); }
  path_copy(const char* bytes) noexcept : path_copy(std::string_view(bytes)) {}
  path_copy(const std::string& bytes) noexcept : path_copy(std::string_view(bytes)) {}
  ///@}
  /// A copy of `other`'s bytes, or `other`'s own bytes, which leaves `other`
  /// empty.
  ///@{
  path_copy(const path_copy& other) noexcept : path_copy(other.view()) {}
  // Inline, as every failed lookup moves its path into the result.
  path_copy(path_copy&& other) noexcept { take(other); }
  path_copy& operator=(const path_copy& other) noexcept;
  path_copy& operator=(path_copy&& other) noexcept;
  ///@}
  ~path_copy() {
    if (heap_ != nullptr) release();
  }

  /// The bytes as a read-only string, which no 0 byte follows. They lie inside
  /// this copy while it is short, so that they last only until it is
  /// destroyed, assigned to or moved from.
  ///@{
  [[nodiscard]] const char* data() const noexcept {
    return heap_ != nullptr ? heap_ : inline_.data();
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const char* begin() const noexcept { return data(); }
  [[nodiscard]] const char* end() const noexcept { return data() + size_; }
  [[nodiscard]] std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }
  ///@}

  /// With another copy or any text: a literal, a std::string or a
  /// std::string_view, on either side. Spelled out, as C++17 derives neither
  /// the reversed forms nor !=.
  ///@{
  friend bool operator==(const path_copy& a, const path_copy& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator!=(const path_copy& a, const path_copy& b) noexcept { return !(a == b); }
  template <class Text, class = text_only<Text>>
  friend bool operator==(const path_copy& a, const Text& b) noexcept {
    return a.view() == std::string_view(b);
  }
  template <class Text, class = text_only<Text>>
  friend bool operator==(const Text& a, const path_copy& b) noexcept {
    return std::string_view(a) == b.view();
  }
  template <class Text, class = text_only<Text>>
  friend bool operator!=(const path_copy& a, const Text& b) noexcept {
    return !(a == b);
  }
  template <class Text, class = text_only<Text>>
  friend bool operator!=(const Text& a, const path_copy& b) noexcept {
    return !(b == a);
  }
  ///@}
  /// In byte order, as std::string_view orders, with the same partners.
  ///@{
  friend bool operator<(const path_copy& a, const path_copy& b) noexcept {
    return a.view() < b.view();
  }
  friend bool operator>(const path_copy& a, const path_copy& b) noexcept { return b < a; }
  friend bool operator<=(const path_copy& a, const path_copy& b) noexcept { return !(b < a); }
  friend bool operator>=(const path_copy& a, const path_copy& b) noexcept { return !(a < b); }
  template <class Text, class = text_only<Text>>
  friend bool operator<(const path_copy& a, const Text& b) noexcept {
    return a.view() < std::string_view(b);
  }
  template <class Text, class = text_only<Text>>
  friend bool operator<(const Text& a, const path_copy& b) noexcept {
    return std::string_view(a) < b.view();
  }
  template <class Text, class = text_only<Text>>
  friend bool operator>(const path_copy& a, const Text& b) noexcept {
    return b < a;
  }
  template <class Text, class = text_only<Text>>
  friend bool operator>(const Text& a, const path_copy& b) noexcept {
    return b < a;
  }
  template <class Text, class = text_only<Text>>
  friend bool operator<=(const path_copy& a, const Text& b) noexcept {
    return !(b < a);
  }
  template <class Text, class = text_only<Text>>
  friend bool operator<=(const Text& a, const path_copy& b) noexcept {
    return !(b < a);
  }
  template <class Text, class = text_only<Text>>
  friend bool operator>=(const path_copy& a, const Text& b) noexcept {
    return !(a < b);
  }
  template <class Text, class = text_only<Text>>
  friend bool operator>=(const Text& a, const path_copy& b) noexcept {
    return !(a < b);
  }
  ///@}

 private:
  // Copies `bytes` into this empty copy.
  void assign(std::string_view bytes) noexcept;
  void take(path_copy& other) noexcept {
    size_ = other.size_;
    heap_ = other.heap_;
    // All of it, a fixed size that compilers copy without a call.
    std::memcpy(inline_.data(), other.inline_.data(), inline_.size());
    other.size_ = 0;
    other.heap_ = nullptr;
  }
  void release() noexcept;  // frees the heap's copy

  std::size_t size_ = 0;
  char* heap_ = nullptr;  // null while the bytes fit inline
  // Left as it is where unused: clearing it would cost a failed lookup.
  std::array<char, 48> inline_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
};

/// The error of a failed tree operation. `op` and `reason` are the system's own
/// texts ("open" or "read"; "file does not exist", "not a directory" or
/// "is a directory"), `path` the path exactly as the caller passed it.
struct path_error {
  std::string_view op;      ///< "open" or "read"
  path_copy path;           ///< the path as the caller passed it
  std::string_view reason;  ///< why it failed

  /// Empty: no op, path or reason.
  // Spelled out, rather than left to aggregate initialization, so that a
  // failed lookup writes its error in place without clearing it first.
  // NOLINTNEXTLINE(modernize-use-equals-default): "= default" would clear it
  path_error() noexcept {}
  /// The error at `op_text` on a copy of `path_bytes` for `reason_text`, texts
  /// that must outlive it, as the system's own do.
  path_error(std::string_view op_text, std::string_view path_bytes,
             std::string_view reason_text) noexcept
      : op(op_text), path(path_bytes), reason(reason_text) {}

  /// The reason as a value to switch on: std::errc::no_such_file_or_directory,
  /// not_a_directory or is_a_directory; and as a std::error_code of the
  /// generic category, which compares equal to the same std::errc.
  ///@{
  [[nodiscard]] std::errc code() const noexcept;
  [[nodiscard]] std::error_code error_code() const noexcept { return std::make_error_code(code()); }
  ///@}

  /// "<op> <path>: <reason>", one line without a line feed: the path's
  /// control bytes, C1 controls, marks that reorder or break text, and
  /// backslashes escaped (`\\`, `\n`, else `\xNN` for each byte), and every
  /// byte of 0x80 and above too unless the path is well-formed UTF-8, as the
  /// generator's messages show a name. The path itself stays as it was.
  [[nodiscard]] std::string text() const;
  /// The same text without allocating: text_size() bytes written from `out`;
  /// returns the end.
  ///@{
  [[nodiscard]] std::size_t text_size() const noexcept;
  char* write_text(char* out) const noexcept;
  ///@}

  /// Equal when the op, the path's bytes and the reason are.
  ///@{
  friend bool operator==(const path_error& a, const path_error& b) noexcept {
    return a.op == b.op && a.path == b.path && a.reason == b.reason;
  }
  friend bool operator!=(const path_error& a, const path_error& b) noexcept { return !(a == b); }
  ///@}
};

/// Write text(), so that a failing test shows the error or path.
///@{
std::ostream& operator<<(std::ostream& out, const path_error& err);
std::ostream& operator<<(std::ostream& out, const path_copy& path);
///@}

// What the overloads below take a path as, and the text they read it as.
namespace detail {

template <class Path, class = void>
struct is_filesystem_path : std::false_type {};
template <class Path>
struct is_filesystem_path<Path,
                          std::void_t<typename Path::format, typename Path::value_type,
                                      decltype(std::declval<const Path&>().native()),
                                      decltype(std::declval<const Path&>().generic_u8string())>>
    : std::true_type {};
template <class Path>
using filesystem_path_only = std::enable_if_t<is_filesystem_path<Path>::value>;

// A wide path's generic form in UTF-8.
[[nodiscard]] path_copy generic_utf8(std::wstring_view native) noexcept;

template <class Path>
[[nodiscard]] auto generic_text(const Path& path) noexcept {
  if constexpr (std::is_same_v<typename Path::value_type, char>) {
    return std::string_view(path.native());
  } else {
    return generic_utf8(path.native());
  }
}

#if defined(__cpp_char8_t)
[[nodiscard]] inline std::string_view text_of(std::u8string_view path) noexcept {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): char reads any object's bytes
  return {reinterpret_cast<const char*>(path.data()), path.size()};
}
#endif

}  // namespace detail

/// The same check on paths as programs hold them. Each call that takes a
/// path also takes a std::u8string_view (under C++20), and a
/// std::filesystem::path, as its generic form in UTF-8, without `<filesystem>`
/// here: where the system's paths are of char (POSIX) that is the path's own
/// bytes, a repeated "/" included, which the path rules refuse as they do in
/// text; where they are wide (Windows), its UTF-16 converted, each backslash a
/// "/" and a lone surrogate bytes that no valid path holds. The rules and
/// errors are those of the text, the error's path that text.
///@{
#if defined(__cpp_char8_t)
[[nodiscard]] inline bool valid_path(std::u8string_view path) noexcept {
  return valid_path(detail::text_of(path));
}
#endif
template <class Path, class = detail::filesystem_path_only<Path>>
[[nodiscard]] bool valid_path(const Path& path) noexcept {
  return valid_path(std::string_view(detail::generic_text(path)));
}
///@}

/// What tree::read_dir() returns. The results of the calls below each take
/// apart as a structured binding, `auto [entries, err] = ...`, and assign to
/// std::tie(entries, err): each converts to a tuple of references to its
/// members, for tuple's assignment.
// Their constructors are spelled out, where aggregate initialization would
// do: with it, GCC clears the whole result first, the unused error's room
// included, which costs a lookup more than the lookup.
struct dir_result {
  listing entries;                ///< empty on failure
  std::optional<path_error> err;  ///< empty on success

  /// No entries and no error, or the two given.
  ///@{
  dir_result() noexcept : err(std::nullopt) {}
  dir_result(listing found, std::optional<path_error> error) noexcept
      : entries(found), err(std::move(error)) {}
  ///@}

  /// The members as references, for std::tie(entries, err) = ...
  operator std::tuple<listing&, std::optional<path_error>&>() noexcept { return {entries, err}; }
};

/// What tree::read_file() returns, taken apart and assigned as a dir_result
/// is.
struct file_result {
  std::string_view bytes;         ///< the content (see entry::bytes()), empty on failure
  std::optional<path_error> err;  ///< empty on success

  /// No content and no error, or the two given.
  ///@{
  file_result() noexcept : err(std::nullopt) {}
  file_result(std::string_view content, std::optional<path_error> error) noexcept
      : bytes(content), err(std::move(error)) {}
  ///@}

  /// The same content as bytes. It starts at a multiple of 16 bytes from the
  /// start of memory, so that it may be read as any type of that alignment
  /// or less, at offsets that keep it.
  [[nodiscard]] view<std::byte> as_bytes() const noexcept { return detail::bytes_of(bytes); }

  /// The members as references, for std::tie(bytes, err) = ...
  operator std::tuple<std::string_view&, std::optional<path_error>&>() noexcept {
    return {bytes, err};
  }
};

/// What tree::find() returns, taken apart and assigned as a dir_result is.
struct entry_result {
  const entry* found = nullptr;   ///< the entry, null on failure
  std::optional<path_error> err;  ///< empty on success

  /// No entry and no error, or the two given.
  ///@{
  entry_result() noexcept : err(std::nullopt) {}
  entry_result(const entry* entry, std::optional<path_error> error) noexcept
      : found(entry), err(std::move(error)) {}
  ///@}

  /// The members as references, for std::tie(found, err) = ...
  operator std::tuple<const entry*&, std::optional<path_error>&>() noexcept { return {found, err}; }
};

/// What a visitor of tree::walk() asks for next: to go on, to skip the
/// entries below the directory it was given (for a file, as go_on), or to
/// stop the walk there.
enum class walk_step { go_on, skip_children, stop };

/// A tree is its root entry and the head of its index: the variable that
/// builtin_tree_embed() defines stands at the head of the tree's table, and
/// locates the rest relative to itself, so that it needs no relocation
/// either.
class tree {
 public:
  /// Trees are laid in by builtin_tree_embed(), which writes their objects;
  /// there is no other way to make one.
  ///@{
  tree() = delete;
  tree(const tree&) = delete;
  tree& operator=(const tree&) = delete;
  ///@}
  ~tree() = default;

  /// The entries of the directory `path` names, the root's for ".". Fails at
  /// "open" with "file does not exist" when `path` is invalid or names
  /// nothing, and at "read" with "not a directory" when it names a file.
  [[nodiscard]] dir_result read_dir(std::string_view path) const;

  /// The content of the file `path` names, as entry::bytes() gives it. The
  /// same open step as read_dir(); fails at "read" with "is a directory"
  /// when `path` names a directory, the root included.
  [[nodiscard]] file_result read_file(std::string_view path) const;

  /// What `path` names, the root's entry for ".", without reading it: its
  /// name, whether it is a directory, and its size, and its bytes() or
  /// children() without another lookup. Fails as the open step of read_dir()
  /// does.
  [[nodiscard]] entry_result find(std::string_view path) const;

  /// Calls visit(full_path, entry) for each entry below the directory `path`
  /// ("." for the whole tree): each directory before its own entries,
  /// siblings in byte order of their names. `full_path` is the path that
  /// names the entry ("a/b" below "a", "b" below "."), valid during the call.
  /// The visitor returns nothing, to go on, or a walk_step. It may return
  /// nothing else: a bool or a count that the walk would ignore reads as if
  /// it steered the walk, and which way is a guess, so it does not compile.
  /// Costs one call per entry and a path buffer, reused throughout, that
  /// grows to the longest path; nothing else is allocated. Fails as
  /// read_dir() does, before any call; a walk that the visitor stops
  /// returns no error, as one that ran to the end.
  template <class Visit>
  [[nodiscard]] std::optional<path_error> walk(std::string_view path, Visit&& visit) const {
    using step = decltype(visit(std::string_view(), std::declval<const entry&>()));
    static_assert(std::is_void_v<step> || std::is_same_v<step, walk_step>,
                  "a visitor of walk() returns void or builtin_tree::walk_step");
    auto [entries, err] = read_dir(path);
    if (err) return err;
    std::string full_path(path == "." ? std::string_view() : path);
    walk_below(entries, full_path, visit);
    return std::nullopt;
  }

  /// The same calls on paths as programs hold them (see valid_path()).
  ///@{
#if defined(__cpp_char8_t)
  [[nodiscard]] dir_result read_dir(std::u8string_view path) const {
    return read_dir(detail::text_of(path));
  }
  [[nodiscard]] file_result read_file(std::u8string_view path) const {
    return read_file(detail::text_of(path));
  }
  [[nodiscard]] entry_result find(std::u8string_view path) const {
    return find(detail::text_of(path));
  }
  template <class Visit>
  [[nodiscard]] std::optional<path_error> walk(std::u8string_view path, Visit&& visit) const {
    return walk(detail::text_of(path), visit);
  }
#endif
  template <class Path, class = detail::filesystem_path_only<Path>>
  [[nodiscard]] dir_result read_dir(const Path& path) const {
    return read_dir(std::string_view(detail::generic_text(path)));
  }
  template <class Path, class = detail::filesystem_path_only<Path>>
  [[nodiscard]] file_result read_file(const Path& path) const {
    return read_file(std::string_view(detail::generic_text(path)));
  }
  template <class Path, class = detail::filesystem_path_only<Path>>
  [[nodiscard]] entry_result find(const Path& path) const {
    return find(std::string_view(detail::generic_text(path)));
  }
  template <class Path, class Visit, class = detail::filesystem_path_only<Path>>
  [[nodiscard]] std::optional<path_error> walk(const Path& path, Visit&& visit) const {
    return walk(std::string_view(detail::generic_text(path)), visit);
  }
  ///@}

 private:
  // False once the visitor has stopped the walk.
  template <class Visit>
  static bool walk_below(listing entries, std::string& full_path, Visit& visit) {
    const std::size_t parent_size = full_path.size();
    for (const entry& e : entries) {
      if (parent_size != 0) full_path += '/';
      full_path += e.name();
      walk_step step = walk_step::go_on;
      if constexpr (std::is_void_v<decltype(visit(std::string_view(full_path), e))>) {
        visit(std::string_view(full_path), e);
      } else {
        step = visit(std::string_view(full_path), e);
      }
      if (step == walk_step::stop) return false;
      if (step == walk_step::go_on && e.is_dir() && !walk_below(e.children(), full_path, visit)) {
        return false;
      }
      full_path.resize(parent_size);
    }
    return true;
  }

  // A result of kind Result that holds this error.
  template <class Result>
  [[nodiscard]] static Result failed(std::string_view op, std::string_view path,
                                     std::string_view reason) noexcept;

  // The entry `path` names, or null: one hash of the path, a slot or two
  // of the index, and one compare of the path with the entry's. An invalid
  // path names nothing, and needs no check of its own. Not noexcept, as a
  // live tree's failure is told through C's stdio, which C++ may not take
  // to be free of exceptions: a noexcept caller would link every program
  // with the exception support that ends it on one.
  [[nodiscard]] const entry* open(std::string_view path) const;

  // The generator writes this layout too (layout/table.cpp). The index
  // holds every path but ".": slot_mask_ + 1 slots of two 32-bit words,
  // the top 16 bits of a path's hash with its length, and 1 + its entry's
  // row (0 where empty), the path's first slot found by the hash's lower
  // bits. Each entry's whole path ends where its name does. Offsets from
  // the tree.
  entry root_;
  std::int64_t rows_;   // to the entry of row 0
  std::int64_t slots_;  // to the slots
  std::uint32_t slot_mask_;
};

}  // namespace builtin_tree

/// Hashes as the path's std::string_view does.
template <>
struct std::hash<builtin_tree::path_copy> {
  /// The hash of path.view().
  std::size_t operator()(const builtin_tree::path_copy& path) const noexcept {
    return std::hash<std::string_view>{}(path.view());
  }
};

#if defined(__cpp_lib_ranges)
// As a std::span is: a view refers into the tree, which outlives it, and
// copies nothing, so that views may be taken of the one a call returns.
template <class T>
inline constexpr bool std::ranges::enable_borrowed_range<builtin_tree::view<T>> = true;
template <class T>
inline constexpr bool std::ranges::enable_view<builtin_tree::view<T>> = true;
#endif

#endif  // BUILTIN_TREE_TREE_HPP
