/*
 * Turns a live tree's description into records and back, and its patterns, prefix and link setting
 * into the selection that a scan uses. describe() and read_description() must agree on the names
 * and on each name coming just before its value. make_selection() is where patterns and prefix are
 * checked; reading takes them as they stand.
 */
#include "description.hpp"

#include <builtin_tree/tree.hpp>

#include "walk/records.hpp"

namespace builtin_tree::gen {

// Each fact a record of its name and one of its value, the DIRs and
// patterns one pair each, in any order.
std::string describe(const live_description& d) {
  std::string out;
  const auto put = [&](std::string_view name, std::string_view value) {
    add_record(out, name);
    add_record(out, value);
  };
  put("base", d.base);
  put("digest", digest_name(d.digest));
  put("follow-symlinks", d.follow_links ? "1" : "0");
  // Left out when unset, so that reading gives back no prefix rather than an empty one.
  if (d.prefix) put("prefix", *d.prefix);
  for (const std::string& pattern : d.patterns) put("exclude", pattern);
  for (const std::string& dir : d.dirs) put("dir", dir);
  return out;
}

status read_description(std::string_view bytes, live_description& out) {
  // The one failure for every kind of bad input. `out` may be partly filled by then, and dirs and
  // patterns are appended to what it held, so callers pass a fresh one.
  const failure unreadable{"live tree", "its description is not one the generator wrote"};
  record_reader records(bytes);
  std::string_view name;
  std::string_view value;
  while (records.next(name)) {
    if (!records.next(value)) return unreadable;
    if (name == "base") {
      out.base = value;
    } else if (name == "digest") {
      if (!digest_named(value, out.digest)) return unreadable;
    } else if (name == "follow-symlinks") {
      out.follow_links = value == "1";
    } else if (name == "prefix") {
      out.prefix = std::string(value);
    } else if (name == "exclude") {
      out.patterns.emplace_back(value);
    } else if (name == "dir") {
      out.dirs.emplace_back(value);
    } else {
      return unreadable;
    }
  }
  // next() also ends the loop on a broken record, which ok() tells from the end.
  if (!records.ok() || out.base.empty() || out.dirs.empty()) return unreadable;
  return std::nullopt;
}

status make_selection(const std::vector<std::string>& patterns,
                      const std::optional<std::string>& prefix, bool follow_links, selection& out) {
  for (const std::string& pattern : patterns) {
    if (status s = out.exclude.add(pattern)) return s;
  }
  if (prefix) {
    // Checked before it is stored, so a refused prefix leaves `out.prefix` as it was, though the
    // patterns are already added.
    if (!builtin_tree::valid_path(*prefix)) {
      return failure{"--prefix " + *prefix,
                     "not a valid path: it must be \".\" or relative, with no empty, \".\" or "
                     "\"..\" element"};
    }
    out.prefix = *prefix;
  }
  out.follow_links = follow_links;
  return std::nullopt;
}

}  // namespace builtin_tree::gen
