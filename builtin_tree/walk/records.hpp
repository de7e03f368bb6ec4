// Byte strings one after another, each as "<length>:<bytes>\n", so that any
// byte of a name survives: the generator's files for the steps of a build.
#ifndef BUILTIN_TREE_WALK_RECORDS_HPP
#define BUILTIN_TREE_WALK_RECORDS_HPP

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace builtin_tree::gen {

inline void add_record(std::string& out, std::string_view bytes) {
  out.append(std::to_string(bytes.size())).append(":").append(bytes).append("\n");
}

inline void add_record(std::string& out, std::uint64_t number) {
  add_record(out, std::to_string(number));
}

// Reads the records of `bytes` in turn; false at the end or at a record
// that is not well formed, which ok() then tells apart.
class record_reader {
 public:
  explicit record_reader(std::string_view bytes) : rest_(bytes) {}

  bool next(std::string_view& out) {
    if (rest_.empty()) return false;
    std::size_t size = 0;
    const char* colon = std::from_chars(rest_.data(), rest_.data() + rest_.size(), size).ptr;
    const auto digits = static_cast<std::size_t>(colon - rest_.data());
    const std::size_t room = rest_.size() - digits;  // the ':', the bytes and the '\n'
    if (digits == 0 || room < 2 || *colon != ':' || size > room - 2 ||
        rest_[digits + 1 + size] != '\n') {
      ok_ = false;
      return false;
    }
    out = rest_.substr(digits + 1, size);
    rest_.remove_prefix(digits + 2 + size);
    return true;
  }

  bool next(std::uint64_t& out) {
    std::string_view digits;
    if (!next(digits)) return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    ok_ = ok_ && error == std::errc{} && end == digits.data() + digits.size();
    return ok_;
  }

  [[nodiscard]] bool ok() const { return ok_; }
  // Takes what was read for not well formed: a group of records cut short.
  void refuse() { ok_ = false; }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_RECORDS_HPP
