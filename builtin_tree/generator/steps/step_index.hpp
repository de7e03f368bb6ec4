// A step's index: where each file that it laid in lies in the file of its
// contents, and what made their compressed forms. A shard's is
// <list>.index, of <list>.contents; a tree of one step with forms and a
// depfile has <object>.index, of the object itself. Together they are what
// the step's next run takes the forms of a file from, where its bytes are
// the same, rather than compress it again.
#ifndef BUILTIN_TREE_GENERATOR_STEPS_STEP_INDEX_HPP
#define BUILTIN_TREE_GENERATOR_STEPS_STEP_INDEX_HPP

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "layout/contents.hpp"
#include "walk/failure.hpp"
#include "walk/platform/platform.hpp"
#include "walk/records.hpp"

namespace builtin_tree::gen {

inline constexpr std::string_view index_kind = "builtin-tree index 6";

// What follows the kind: the digests of the contents, the maker of each
// encoding's forms (see maker_of()), empty for one the step did not make,
// the size of the file of the contents, and where in it they start, the
// origin that the files' offsets count from.
struct index_head {
  digest_kind digest = digest_kind::none;
  std::array<std::string, all_encodings.size()> makers;
  std::uint64_t contents_size = 0;
  std::uint64_t origin = 0;
};

// A file of the step.
struct index_entry {
  std::string_view tree_path;
  std::string_view source;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;   // from the origin
  std::uint64_t end = 0;      // where what was put for it ends, forms and all
  std::uint64_t encoded = 0;  // an encoding_set
};

// The kind and the head, for a step that laid its files out as `form` asks.
void add_index_head(std::string& out, content_form form, std::uint64_t contents_size,
                    std::uint64_t origin);
// The head after the kind; false where it is not one.
[[nodiscard]] bool read_index_head(record_reader& in, index_head& out);

void add_index_entry(std::string& out, const index_entry& e);
// false at the end, or at an entry that is not one, which record_reader::ok()
// then tells.
[[nodiscard]] bool read_index_entry(record_reader& in, index_entry& out);

// Opens the regular file at `path`, not following a link; the handle stays
// closed where something else is there.
[[nodiscard]] status open_step_file(const std::string& path, platform::handle& out,
                                    platform::file_info& info);

// The forms that the last run of a step left, by its index at `index` and
// its contents at `contents`, of the encodings that this generator makes as
// that run did. What is not whole and as the index says is not taken at
// all: a missing, truncated or foreign index or contents, or one whose
// sizes or offsets lead past its end or out of place.
class earlier_contents : public earlier_forms {
 public:
  earlier_contents(const std::string& index, std::string contents);

  void find(const std::string& path, std::string_view content,
            std::array<std::optional<std::string>, all_encodings.size()>& forms) override;

 private:
  struct file {
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t encoded = 0;
    // Each form's offset from the origin and its size, by encoding.
    std::array<std::pair<std::uint64_t, std::uint64_t>, all_encodings.size()> forms{};
  };

  // Reads the index and checks it against the contents; false where either
  // is not whole.
  bool load(const std::string& index);
  // Reads `size` bytes of the contents at `at` from the origin.
  bool read(std::uint64_t at, std::uint64_t size, std::string& out);

  std::string contents_path_;
  platform::handle contents_;
  std::uint64_t origin_ = 0;
  // The bytes from the origin to the end.
  std::uint64_t room_ = 0;
  // The encodings whose forms were made as this generator makes them.
  encoding_set same_makers_ = 0;
  std::map<std::string, file, std::less<>> files_;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_STEPS_STEP_INDEX_HPP
