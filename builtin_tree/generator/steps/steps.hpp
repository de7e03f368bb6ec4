// A tree laid in by several build steps, so that a change reads again only a
// part of the tree and no depfile names every file of a large one:
//
// - the plan step walks the directories without opening a file, and writes
//   the plan <plan> (every directory and file) and the shard lists
//   <plan>.<i>/list, a file going to the shard its path hashes to; each only when
//   its bytes change, so that a build tool that checks outputs again after a
//   step runs only the shards whose lists changed. Its depfile names the
//   directories; <plan>.stamp is written when any of them changed.
// - shard step i copies the files of <plan>.<i>/list into
//   <plan>.<i>/list.contents, each distinct content once, after its digest
//   and followed by its compressed forms where the plan asks for them, and
//   where each went, and where what went with it ends, into
//   <plan>.<i>/list.index. Its depfile names those files.
// - the object step writes the tree's object from the plan and the shards,
//   without reading the tree, leaving out what an earlier shard laid in
//   (shard_contents.hpp).
//
// The walk and each shard also write what they read, as they read it
// (<plan>.seen, <plan>.<i>/list.seen). Where a build tool has to look at
// every file of the tree to find one changed, the look step does that
// instead, in a single run: it writes <plan>.changed or
// <plan>.<i>/list.changed anew for each
// step whose inputs differ now, or that has not run whole; the walk and the
// shards then depend on those, and need no depfiles. A tree laid in by one
// run has the same look, for what its depfile's times cannot show.
#ifndef BUILTIN_TREE_GENERATOR_STEPS_STEPS_HPP
#define BUILTIN_TREE_GENERATOR_STEPS_STEPS_HPP

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "depfile.hpp"
#include "generator/object/target.hpp"
#include "layout/contents.hpp"
#include "layout/digest/digest.hpp"
#include "walk/failure.hpp"
#include "walk/outputs.hpp"
#include "walk/platform/platform.hpp"
#include "walk/scan.hpp"

namespace builtin_tree::gen {

// The failure of a step's file at `path` that this generator did not write.
[[nodiscard]] failure malformed(const std::string& path);

// The paths that the walk of `plan` by `shards` and the shard of
// `shard_list` write, for output_guard::place(); the shard's list as one it
// reads.
void add_walk_paths(const std::string& plan, std::uint64_t shards, std::vector<named_path>& out);
void add_shard_paths(const std::string& shard_list, std::vector<named_path>& out);

// The walk, the shard and the object step check their outputs with `guard`
// against what the walk laid in, before they write any: the walk as it goes,
// the others as the walk recorded it (the shard against the files it reads
// too). The look writes beside the plan only, which the walk checked.
//
// Each step's outputs carry the time `began`, when its run began, its depfile
// written first (see write_depfile()). The walk and the shards write nothing
// where `changed` names what changed while they read it (see settle()).
[[nodiscard]] status write_plan(const std::string& base, std::span<const std::string> dirs,
                                const selection& chosen, std::uint64_t shards, content_form form,
                                const std::string& plan, const depfile_options& depfile,
                                platform::file_time began, std::string& changed,
                                output_guard& guard);

[[nodiscard]] status write_shard(const std::string& shard_list, const depfile_options& depfile,
                                 platform::file_time began, std::string& changed,
                                 output_guard& guard);

// Writes <plan>.changed and <plan>.<i>/list.changed anew for each step that
// has to run again (see step_stale()) or whose trigger is missing. With no
// shards, `plan` is the object of a tree laid in by one run with a depfile,
// which wrote <object>.seen, and the trigger <object>.changed.
[[nodiscard]] status look_again(const std::string& plan, std::uint64_t shards,
                                platform::file_time began);

// Writes the header at `header` too, unless that is empty, before the
// object (see write_header()).
[[nodiscard]] status write_object_from_plan(const target& t, std::string_view variable,
                                            const std::string& plan, const std::string& output,
                                            const std::string& header, platform::file_time modified,
                                            output_guard& guard);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_STEPS_STEPS_HPP
