// What a run read, as it found each input, and whether any of it may have
// changed since unseen. A run's outputs carry the time it began; a build
// tool runs it again when an input is newer. That holds only if every change
// made after the run read an input carries a later time than the run's
// start, which the input's file system may not give: it may keep times to
// the second or to two, and the system may time files by a clock a tick
// behind the one the run read.
#ifndef BUILTIN_TREE_WALK_INPUTS_HPP
#define BUILTIN_TREE_WALK_INPUTS_HPP

#include <span>
#include <string>
#include <vector>

#include "failure.hpp"
#include "platform/platform.hpp"
#include "records.hpp"

namespace builtin_tree::gen {

struct input {
  std::string path;
  platform::file_info seen;
};

// The paths of `inputs`, in order.
[[nodiscard]] std::vector<std::string> paths_of(std::span<const input> inputs);

// The coarsest precision that the inputs' times of last change show, from a
// nanosecond to two seconds: the precision of their file systems, as far as
// their times tell. No program sets that time, so that a file unpacked with
// the times it had elsewhere shows its own file system's.
[[nodiscard]] platform::file_time precision_of(std::span<const input> inputs);

// How a later build finds that an input changed since a run read it: by
// the build tool comparing its time with the run's outputs' (a depfile names
// it), or by the look at every build comparing it with what the run
// recorded (see steps.hpp).
enum class judged { by_times, by_look };

// Waits until a change made from then on carries a later time than `began`
// on the inputs' file systems, then looks at each input again. `changed` is
// the path of one that differs from how it was read, or that changed so near
// `began` that its time cannot tell whether before or after it was read; the
// run must then be done again. Empty when none did. Where the look judges,
// on file systems of fine times, a change after the read already shows as a
// change of the times recorded, unless an input changed near `began`: then
// only does it wait.
void settle(std::span<const input> inputs, platform::file_time began, judged how,
            std::string& changed);

// The inputs as records (see records.hpp), which read_inputs() takes back.
void add_inputs(std::string& out, std::span<const input> inputs);
[[nodiscard]] bool read_inputs(record_reader& in, std::vector<input>& out);

// Whether any of `inputs` differs now from how it was read: one that a run
// which settled read, changed since.
[[nodiscard]] bool any_changed(std::span<const input> inputs);

// What a step read, as it read it, in `step`.seen, for the look at a later
// build: written just before the step's own output, which stays the one of
// its last whole run where the step is cut short, and older than what made
// the step run.
[[nodiscard]] status write_seen(const std::string& step, std::span<const input> read,
                                platform::file_time began);

// What the step that wrote `step`.seen read, into `read`; false where there
// is no such record whole.
[[nodiscard]] bool read_seen(const std::string& step, std::vector<input>& read);

// Whether the step that wrote `step`.seen has to run again: it has not run
// whole, or something it read differs now.
[[nodiscard]] bool step_stale(const std::string& step);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_INPUTS_HPP
