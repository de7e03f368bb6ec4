// Where a run's outputs lie, found before it writes any: no two of them may
// be one file, nor one of them a file the run reads, nor lie in or be what it
// lays in, which it would then read while writing or replace. A refused
// output is not removed: it may be one of the inputs.
#ifndef BUILTIN_TREE_WALK_OUTPUTS_HPP
#define BUILTIN_TREE_WALK_OUTPUTS_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "exclude.hpp"
#include "failure.hpp"
#include "platform/platform.hpp"

namespace builtin_tree::gen {

// A path that a run writes, or reads where `read`: "--output out/t.o", or
// "--plan's stamp out/p.stamp". Its temporary files lie beside it.
struct named_path {
  std::string role;  // what names it, in messages
  std::string path;
  bool read = false;
};

class output_guard {
 public:
  // Finds where each of `paths` lies, and refuses two that name one file,
  // through any spelling or link, or one named as another's temporary file,
  // which a run takes for one that a killed run left.
  [[nodiscard]] status place(std::span<const named_path> paths);

  // Refuses an output that lies in a directory that the walk of `dirs` below
  // `base` lists, as far as their paths tell, or that is one of them: what
  // `exclude` leaves out is not listed. A directory reached through a link
  // or a mount that the paths do not show is left to check().
  [[nodiscard]] status check_paths(const std::string& base, std::span<const std::string> dirs,
                                   const exclusions& exclude);

  // Refuses an output that is what the run lays in at `path`, `id`, or lies
  // in it: called for each directory and file laid in, before it is listed
  // or read.
  [[nodiscard]] status check(const platform::file_id& id, const std::string& path);

  // Whether a check refused an output.
  [[nodiscard]] bool refused() const { return refused_; }

 private:
  struct placed {
    named_path named;
    std::string dir;   // its directory's real path, or absolute one where missing
    std::string name;  // its last element
    std::optional<platform::file_id> dir_id;
    std::optional<platform::file_id> there;  // what is at its path, if anything
  };
  using id_key = std::pair<std::uint64_t, std::uint64_t>;

  status refuse(failure f);

  std::vector<placed> placed_;
  // The outputs, not the inputs, by their directories and by what is there.
  std::map<id_key, std::size_t> by_dir_id_;
  std::map<id_key, std::size_t> by_id_;
  std::map<std::string, std::vector<std::size_t>> by_dir_;
  bool refused_ = false;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_OUTPUTS_HPP
