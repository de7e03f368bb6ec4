/*
 * Records how each input looked when it was read, and compares that with how it looks later.
 * Within a run, settle() waits out the tick in which the run began, where it has to, and names an
 * input whose state can't be relied on. Between runs, write_seen() stores the same facts as
 * records under a leading kind, and step_stale() reads them back and looks at each path again.
 * add_inputs() and read_inputs() have to keep the same order of fields.
 */
#include "inputs.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace builtin_tree::gen {

namespace {

constexpr std::string_view seen_kind = "builtin-tree seen 1";

// The start of the tick of `precision` that `t` falls in.
platform::file_time tick_start(platform::file_time t, platform::file_time precision) {
  // The remainder of a negative time is negative, so it is lifted into the tick: for t = -1 and a
  // precision of 10, within is -1, becomes 9, and the start is -10, not 0.
  const platform::file_time within = t % precision;
  return t - (within < 0 ? within + precision : within);
}

}  // namespace

std::vector<std::string> paths_of(std::span<const input> inputs) {
  std::vector<std::string> out;
  out.reserve(inputs.size());
  for (const input& i : inputs) out.push_back(i.path);
  return out;
}

platform::file_time precision_of(std::span<const input> inputs) {
  // Ordered from coarse to fine, so that the first divisor found is the largest: 1500000000 gives
  // 100000000. The last entry, 1, divides every time, so the search below always finds one and its
  // result can be dereferenced.
  static constexpr std::array<platform::file_time, 11> precisions{
      2000000000, 1000000000, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
  platform::file_time coarsest = 1;
  for (const input& i : inputs) {
    const auto divides = [&](platform::file_time p) { return i.seen.changed_ns % p == 0; };
    coarsest = std::max(coarsest, *std::find_if(precisions.begin(), precisions.end(), divides));
  }
  return coarsest;
}

void settle(std::span<const input> inputs, platform::file_time began, judged how,
            std::string& changed) {
  changed.clear();
  if (inputs.empty()) return;
  const platform::file_time precision = precision_of(inputs);
  const platform::file_time lag = platform::file_clock_lag();
  // A change carries at least the start of the tick, on the file system's
  // precision, of the system's clock, which may lag the fine one.
  const auto carried = [&](platform::file_time t) { return tick_start(t - lag, precision); };
  // The earliest time that a change made at `began` may carry. With began 2500, a precision of
  // 1000 and a lag of 300 it is 2000, so an input changed at 2000 or later is in doubt.
  const platform::file_time doubtful = carried(began);
  // The look's triggers and the outputs carry the fine clock's times, which
  // a file system of coarse times would make equal.
  constexpr platform::file_time fine = 1000000;
  const bool sure = how == judged::by_look && precision < fine &&
                    std::none_of(inputs.begin(), inputs.end(),
                                 [&](const input& i) { return i.seen.changed_ns >= doubtful; });
  for (platform::file_time now = platform::file_clock(); !sure && carried(now) <= began;
       now = platform::file_clock()) {
    // Up to the first moment whose carried time is past `began`: for the numbers above 2000 + 1000
    // + 300 = 3300, which carries 3000. The loop reads the clock again after each sleep rather
    // than count on its length.
    const platform::file_time wait = tick_start(began, precision) + precision + lag - now;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<platform::file_time>(wait, 1)));
  }
  for (const input& i : inputs) {
    const std::optional<platform::file_info> now = platform::info_at(i.path);
    // An input that looks just as it was read is still reported when its change time is in doubt,
    // since a second change in that tick could carry the same time.
    if (!now || *now != i.seen || now->changed_ns >= doubtful) {
      changed = i.path;
      return;
    }
  }
}

void add_inputs(std::string& out, std::span<const input> inputs) {
  for (const input& i : inputs) {
    add_record(out, i.path);
    add_record(out, i.seen.size);
    // Times before 1970 stay whole as their two's complement.
    add_record(out, static_cast<std::uint64_t>(i.seen.modified_ns));
    add_record(out, static_cast<std::uint64_t>(i.seen.changed_ns));
    add_record(out, i.seen.id.device);
    add_record(out, i.seen.id.number);
  }
}

bool read_inputs(record_reader& in, std::vector<input>& out) {
  std::string_view path;
  std::uint64_t modified = 0;
  std::uint64_t changed = 0;
  // A path starts each group of six records. A group cut short fails at once, with its partial
  // entry left in `out`; otherwise the reader's ok() decides once no further path comes.
  while (in.next(path)) {
    input& i = out.emplace_back(input{std::string(path), {}});
    if (!in.next(i.seen.size) || !in.next(modified) || !in.next(changed) ||
        !in.next(i.seen.id.device) || !in.next(i.seen.id.number)) {
      return false;
    }
    i.seen.modified_ns = static_cast<platform::file_time>(modified);
    i.seen.changed_ns = static_cast<platform::file_time>(changed);
  }
  return in.ok();
}

bool any_changed(std::span<const input> inputs) {
  return std::any_of(inputs.begin(), inputs.end(), [](const input& i) {
    const std::optional<platform::file_info> now = platform::info_at(i.path);
    // An input that can't be looked at any more counts as changed.
    return !now || *now != i.seen;
  });
}

status write_seen(const std::string& step, std::span<const input> read, platform::file_time began) {
  std::string bytes;
  add_record(bytes, seen_kind);
  add_inputs(bytes, read);
  return platform::write_whole(step + ".seen", bytes, began);
}

bool read_seen(const std::string& step, std::vector<input>& read) {
  std::string bytes;
  // A status holds a failure, so true here means that the record could not be read.
  if (platform::read_whole(step + ".seen", bytes)) return false;
  record_reader reader(bytes);
  std::string_view kind;
  return reader.next(kind) && kind == seen_kind && read_inputs(reader, read);
}

bool step_stale(const std::string& step) {
  std::vector<input> read;
  // A record that is absent, of another kind or cut short makes the step stale before any input is
  // looked at.
  return !read_seen(step, read) || any_changed(read);
}

}  // namespace builtin_tree::gen
