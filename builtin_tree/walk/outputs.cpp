/*
 * Refuses outputs that clash with each other or with what is laid in. place() has to come first:
 * it resolves each path to a directory and a name, finds the identities of what exists already,
 * and fills the maps that the other checks search. check_paths() then compares the outputs'
 * directories with the DIRs by path, heeding the exclusions, while check() compares the identity
 * of a single entry. Paths marked `read` take part in place()'s checks alone, as they are kept out
 * of those maps. Each refusal goes through refuse(), which also notes it in the guard.
 */
#include "outputs.hpp"

#include <builtin_tree/tree.hpp>

#include <string_view>

#include "escape.hpp"

namespace builtin_tree::gen {

namespace {

// An output's temporary files are named after it, then ".tmp." (see
// output_file).
constexpr std::string_view temporary_mark = ".tmp.";

// Why `output` may not be `what`, laid in as `as`.
failure is_laid_in(const named_path& output, const std::string& what, std::string_view as) {
  std::string reason = output.role;
  reason.append(" is ")
      .append(printable(what))
      .append(as)
      .append("; write it outside what is laid in");
  return failure{output.path, std::move(reason)};
}

// Why `output` may not lie in `dir`, a directory laid in.
failure lies_in(const named_path& output, const std::string& dir) {
  std::string reason = output.role;
  reason.append(" lies in ")
      .append(printable(dir))
      .append(
          ", a directory laid in; write it outside what is laid in, or leave that directory "
          "out with --exclude");
  return failure{output.path, std::move(reason)};
}

// Whether the walk leaves out `below`, a directory's path below its DIR, or
// one of the directories on the way to it.
bool left_out(std::string_view below, const exclusions& exclude) {
  // Tests each leading part in turn: "a/b/c" is tried as "a", "a/b" and "a/b/c", since a directory
  // left out takes all below it along. An empty `below`, the DIR itself, is never left out.
  for (std::size_t slash = 0; !below.empty() && slash != std::string_view::npos;) {
    slash = below.find('/', slash + 1);
    if (exclude.excludes(below.substr(0, slash), true)) return true;
  }
  return false;
}

// `path` split into its directory, as a path, and its last element.
std::pair<std::string, std::string> split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // A path right below the root keeps "/" as its directory, where the part before the slash would
  // be empty: "/x" gives "/" and "x". A path that ends in a slash gives an empty name, which
  // place() skips.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

status output_guard::refuse(failure f) {
  refused_ = true;
  return f;
}

status output_guard::place(std::span<const named_path> paths) {
  // Many outputs share a directory: each is found once.
  std::map<std::string, std::pair<std::string, std::optional<platform::file_id>>> dirs;
  std::map<std::pair<std::string, std::string>, std::size_t> by_place;
  // Holds the `read` paths too, unlike the member by_id_, so that an output which is the same file
  // as one of them is found.
  std::map<id_key, std::size_t> any_by_id;
  for (const named_path& named : paths) {
    auto [dir, name] = split(named.path);
    if (name.empty() || name == "." || name == "..") continue;  // nothing is written there
    auto [found, first] = dirs.try_emplace(dir);
    if (first) {
      // Falls back from the real path to the absolute one, and then to the path as spelled, so
      // that a directory that can't be resolved still has a key to compare by.
      if (!platform::real_path(dir, found->second.first) &&
          platform::absolute(dir, found->second.first)) {
        found->second.first = dir;
      }
      if (const std::optional<platform::file_info> info = platform::info_at(dir)) {
        found->second.second = info->id;
      }
    }
    placed here{named, found->second.first, std::move(name), found->second.second, {}};
    if (const std::optional<platform::file_info> info = platform::info_at(named.path)) {
      here.there = info->id;
    }
    const std::size_t index = placed_.size();
    std::optional<std::size_t> same;
    // The place finds two equal paths even where no file exists yet; the identity finds one
    // existing file under two names, such as hard links.
    if (const auto at = by_place.find({here.dir, here.name}); at != by_place.end()) {
      same = at->second;
    } else if (here.there) {
      const auto at = any_by_id.find({here.there->device, here.there->number});
      if (at != any_by_id.end()) same = at->second;
    }
    // Two paths that are both just read may be the same file; a clash needs at least one that is
    // written.
    if (same && !(named.read && placed_[*same].named.read)) {
      return refuse(failure{named.path, "named by both " + placed_[*same].named.role + " and " +
                                            named.role + "; give each output a path of its own"});
    }
    by_place.try_emplace({here.dir, here.name}, index);
    if (here.there) any_by_id.try_emplace({here.there->device, here.there->number}, index);
    if (!named.read) {
      if (here.dir_id) by_dir_id_.try_emplace({here.dir_id->device, here.dir_id->number}, index);
      if (here.there) by_id_.try_emplace({here.there->device, here.there->number}, index);
      by_dir_[here.dir].push_back(index);
    }
    placed_.push_back(std::move(here));
  }
  // Runs once every path is placed, so that the order in which they are named doesn't matter.
  for (const placed& p : placed_) {
    // Tries each mark, as an output's own name may hold one: "a.tmp.b.tmp.1" is tested as a
    // temporary file of "a", then of "a.tmp.b".
    for (std::size_t mark = p.name.find(temporary_mark); mark != std::string::npos;
         mark = p.name.find(temporary_mark, mark + 1)) {
      const auto of = by_place.find({p.dir, p.name.substr(0, mark)});
      if (of == by_place.end()) continue;
      return refuse(failure{p.named.path, p.named.role + " is named as a temporary file of " +
                                              placed_[of->second].named.role +
                                              ", which a run may remove; give it another name"});
    }
  }
  return std::nullopt;
}

status output_guard::check_paths(const std::string& base, std::span<const std::string> dirs,
                                 const exclusions& exclude) {
  for (const std::string& dir : dirs) {
    if (!valid_path(dir)) continue;  // the walk refuses it
    std::string path = base;
    if (dir != ".") path.append("/").append(dir);
    std::string real;
    if (!platform::real_path(path, real)) continue;  // the walk says why
    const auto [parent, name] = split(real);
    if (const auto at = by_dir_.find(parent); at != by_dir_.end()) {
      for (const std::size_t i : at->second) {
        if (placed_[i].name != name) continue;
        return refuse(is_laid_in(placed_[i].named, path, ", a directory laid in"));
      }
    }
    // The closing slash keeps "/src" from matching an output directory "/src2".
    const std::string root = real.ends_with('/') ? real : real + "/";
    for (const auto& [output_dir, indices] : by_dir_) {
      std::string_view below;
      // An output directory that is the DIR itself leaves `below` empty, so no exclusion can
      // excuse it.
      if (output_dir != real) {
        if (!output_dir.starts_with(root)) continue;
        below = std::string_view(output_dir).substr(root.size());
      }
      if (left_out(below, exclude)) continue;
      const std::string listed = below.empty() ? path : path + "/" + std::string(below);
      return refuse(lies_in(placed_[indices.front()].named, listed));
    }
  }
  return std::nullopt;
}

status output_guard::check(const platform::file_id& id, const std::string& path) {
  const id_key key{id.device, id.number};
  // Matches by identity, so an output that exists is found whatever path led to it. One not yet
  // written has no identity, and is caught through its directory's below, if that exists.
  if (const auto at = by_id_.find(key); at != by_id_.end()) {
    return refuse(is_laid_in(placed_[at->second].named, path, ", which is laid in"));
  }
  if (const auto at = by_dir_id_.find(key); at != by_dir_id_.end()) {
    return refuse(lies_in(placed_[at->second].named, path));
  }
  return std::nullopt;
}

}  // namespace builtin_tree::gen
