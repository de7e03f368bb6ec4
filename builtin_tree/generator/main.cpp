// builtin-tree-gen: lays directories into an object file that defines a
// constant builtin_tree::tree, and writes a depfile so that builds re-run it
// when anything in those directories changes.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <builtin_tree/tree.hpp>

#include "arguments.hpp"
#include "layout/compress/compress.hpp"
#include "layout/contents.hpp"
#include "layout/description.hpp"
#include "layout/digest/digest.hpp"
#include "live/live_object.hpp"
#include "object/target.hpp"
#include "steps/header.hpp"
#include "steps/steps.hpp"
#include "steps/tree_object.hpp"
#include "walk/outputs.hpp"
#include "walk/platform/platform.hpp"
#include "walk/scan.hpp"

namespace {

using namespace builtin_tree::gen;

constexpr std::string_view usage =
    "usage: builtin-tree-gen --variable NAME --output FILE [--header FILE]\n"
    "                        [--like OBJECT] [--digest sha256]\n"
    "                        [--compress gzip|br|zstd]...\n"
    "                        [--depfile FILE [--stable-depfile]] [--base DIR]\n"
    "                        [--exclude PATTERN]... [--prefix PATH]\n"
    "                        [--follow-symlinks] [--restat] [--live]\n"
    "                        [--arguments FILE]\n"
    "                        {[--] DIR... | --files LIST}\n"
    "\n"
    "Writes FILE, an object file that defines `const builtin_tree::tree NAME`\n"
    "holding each DIR under its own path (or its entries under --prefix),\n"
    "with every directory and regular file below it, or the files that LIST\n"
    "names. Link FILE into the program, with builtin_tree.\n"
    "\n"
    "  --variable NAME  the tree's variable, a C++ identifier, which may be\n"
    "                   qualified by namespaces (app::assets)\n"
    "  --output FILE    the object file to write\n"
    "  --header FILE    also write the header that declares NAME, for the\n"
    "                   sources that use the tree: it includes\n"
    "                   <builtin_tree/tree.hpp> and declares\n"
    "                   `extern const ::builtin_tree::tree NAME;` in NAME's\n"
    "                   namespaces; written only when that changes. NAME\n"
    "                   may then not be main, std or builtin_tree, nor in a\n"
    "                   namespace builtin_tree, as for builtin_tree_embed()\n"
    "  --like OBJECT    write FILE for the same target as OBJECT, an object\n"
    "                   that the program's compiler made (default: for the\n"
    "                   machine this runs on)\n"
    "  --digest sha256  lay each file's SHA-256 in beside its content (needs a\n"
    "                   builtin-tree-gen built with OpenSSL's libcrypto)\n"
    "  --compress ENC   lay each file's form in ENC (gzip, br or zstd), at its\n"
    "                   best level, in beside its content where it is\n"
    "                   smaller; repeatable (needs a builtin-tree-gen built\n"
    "                   with zlib, brotli or zstd)\n"
    "  --depfile FILE   also write a Make-style depfile naming every directory\n"
    "                   and file laid in, and, beside the object, its name with\n"
    "                   .seen after it: how each was when read, for --look;\n"
    "                   with --compress, .index too: where each file's forms lie\n"
    "                   in the object, which the next run keeps for the files\n"
    "                   whose bytes are the same\n"
    "  --stable-depfile name each of them through a link in FILE.links that\n"
    "                   later runs keep, for a build tool that never forgets a\n"
    "                   path it read once (CMake's Unix Makefiles before 4.0)\n"
    "  --base DIR       the directory DIRs and LIST's sources are relative to\n"
    "                   (default: the current directory)\n"
    "  --files LIST     lay in the files that LIST names, in place of DIRs\n"
    "  --exclude PATTERN  leave out what PATTERN matches below each DIR, as an\n"
    "                   ignore file placed in it would: `*` within a name, `?`\n"
    "                   one character, `**` any number of directories, `\\` the\n"
    "                   character after it plainly; with a `/` but a last one it is\n"
    "                   anchored at the DIR, a last `/` matches directories only;\n"
    "                   repeatable. What it leaves out is not looked at\n"
    "  --prefix PATH    lay each DIR's entries under the tree path PATH (\".\"\n"
    "                   for the root) instead of the DIR's own path\n"
    "  --follow-symlinks  lay a symbolic link in as what it leads to, a\n"
    "                   directory or a regular file, read once through it,\n"
    "                   rather than refuse it (LIST's sources: a regular file)\n"
    "  --restat         leave FILE as it is, time and all, where its bytes would\n"
    "                   not change: for a build tool that looks at an output\n"
    "                   again after its step (Ninja's restat)\n"
    "  --live           write a live tree instead: one that names the DIRs, with\n"
    "                   --base, --exclude, --prefix, --follow-symlinks and\n"
    "                   --digest, for a program whose builtin_tree was built\n"
    "                   with BUILTIN_TREE_LIVE to read them when it is asked;\n"
    "                   nothing below them is read now. Where its builtin_tree\n"
    "                   was built without it, every call on the tree fails,\n"
    "                   and the program says why on standard error\n"
    "  --arguments FILE  take the arguments that FILE holds in place of this\n"
    "                   option, as if written there: one a line, in which \\\\\n"
    "                   stands for a backslash, \\t for a tab and \\n for a\n"
    "                   newline (any other backslash and a NUL are refused);\n"
    "                   an empty line is an empty argument. For a build file\n"
    "                   that cannot spell every byte; FILE holds no --arguments\n"
    "  -h, --help       print this text and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "An option's value may also follow it after '=': --output=FILE.\n"
    "\n"
    "LIST names a file a line, as \"TREE-PATH<TAB>SOURCE\": the tree path it\n"
    "takes and where it is; the last newline may be left out. In both fields\n"
    "\\\\ stands for a backslash, \\t for a tab and \\n for a newline; any other\n"
    "backslash, a NUL, an empty line and a line without exactly one tab are\n"
    "refused. The directories between are made up; each source must be a\n"
    "regular file, and two files at one path, or a file where a directory is\n"
    "needed, are refused. The depfile names LIST and every file. --files makes\n"
    "the tree in one step: it takes no DIR, and goes with none of --plan,\n"
    "--shard, --from-plan and --look. From a shell, for names without a\n"
    "backslash, tab or newline:\n"
    "  find assets -type f -printf '%P\\t%p\\n' > assets.list\n"
    "\n"
    "A build may lay a large tree in by steps instead, as builtin_tree_embed()\n"
    "does, so that a change reads again only a part of it:\n"
    "  --plan PLAN --shards N [--digest sha256] [--compress ENC]...\n"
    "              [--depfile FILE [--stable-depfile]]\n"
    "         [--base DIR] [--exclude PATTERN]... [--prefix PATH] [--follow-symlinks]\n"
    "         [--] DIR...\n"
    "      walks the directories; writes PLAN, PLAN.0/list to PLAN.<N-1>/list\n"
    "      (each only when it changes) and PLAN.stamp\n"
    "  --shard PLAN.<i>/list [--depfile FILE [--stable-depfile]]\n"
    "      reads the files of shard i into PLAN.<i>/list.contents and .index\n"
    "  --from-plan PLAN --variable NAME --output FILE [--header FILE]\n"
    "              [--like OBJECT]\n"
    "      writes FILE from the plan and its shards\n"
    "  --look PLAN --shards N\n"
    "      looks at every directory and file that the walk and the shards read,\n"
    "      and writes PLAN.changed or PLAN.<i>/list.changed for each step that\n"
    "      has to run again, and for each one missing\n"
    "  --look FILE\n"
    "      the same for the object FILE that one run wrote with --depfile: writes\n"
    "      FILE.changed where a file it read changed in a way that its time may\n"
    "      not show (rewritten in place with an older time), or where it is missing\n"
    "\n"
    "Each DIR is a relative path with no empty, \".\" or \"..\" element, or \".\"\n"
    "for the base itself. Symbolic links (unless followed), devices, FIFOs, sockets, unreadable\n"
    "files and names that are not well-formed UTF-8 are refused; so are an\n"
    "output in a directory laid in (one that --exclude leaves out is not), or\n"
    "that is a file or directory laid in, and two outputs at one file. Exit status\n"
    "is 0 on success; otherwise one line on standard error says why. With no\n"
    "arguments, this text goes to standard error and the exit status is 2.\n";

struct options {
  std::string variable;
  std::string output;
  std::string header;
  std::string like;
  std::optional<std::string> digest;  // as given, though empty
  std::vector<std::string> compress;  // the encodings, as given
  content_form form;                  // what these say
  std::string depfile;
  bool stable_depfile = false;
  bool follow_symlinks = false;
  std::string base = ".";
  std::vector<std::string> dirs;
  std::optional<std::string> files;   // as given, though empty
  std::vector<std::string> excluded;  // the patterns, as given
  std::optional<std::string> prefix;  // as given, though empty
  bool restat = false;
  bool live = false;
  selection chosen;  // what these say
  std::string plan;
  std::optional<std::string> shards;  // as given, though empty
  std::string shard;
  std::string from_plan;
  std::string look;
  bool help = false;
  bool version = false;
};

// Where the value of the option `arg` goes; null for an option without one.
std::string* option_value(options& o, std::string_view arg) {
  if (arg == "--variable") return &o.variable;
  if (arg == "--output") return &o.output;
  if (arg == "--header") return &o.header;
  if (arg == "--like") return &o.like;
  if (arg == "--digest") return &o.digest.emplace();
  if (arg == "--compress") return &o.compress.emplace_back();
  if (arg == "--depfile") return &o.depfile;
  if (arg == "--base") return &o.base;
  if (arg == "--files") return &o.files.emplace();
  if (arg == "--exclude") return &o.excluded.emplace_back();
  if (arg == "--prefix") return &o.prefix.emplace();
  if (arg == "--plan") return &o.plan;
  if (arg == "--shards") return &o.shards.emplace();
  if (arg == "--shard") return &o.shard;
  if (arg == "--from-plan") return &o.from_plan;
  if (arg == "--look") return &o.look;
  return nullptr;
}

// What goes into the tree, which the walk alone takes: the plan it writes
// says what the later steps follow.
status parse_selection(options& o) {
  // The shard, from-plan and look steps refuse these options rather than ignore them, so that
  // nobody takes a later step to have narrowed the tree.
  if (!o.excluded.empty() || o.prefix || o.follow_symlinks) {
    if (!o.shard.empty() || !o.from_plan.empty() || !o.look.empty()) {
      // Where several were given, the message names one, in this fixed order and not in that of
      // the command line.
      const std::string_view option = !o.excluded.empty() ? "--exclude"
                                      : o.prefix          ? "--prefix"
                                                          : "--follow-symlinks";
      return failure{std::string(option), "goes to --plan, whose plan the other steps follow"};
    }
  }
  // Called even when none of the three was given, because the plan and the one-step run take
  // `chosen` in either case.
  if (status s = make_selection(o.excluded, o.prefix, o.follow_symlinks, o.chosen)) return s;
  if (o.restat &&
      (!o.plan.empty() || !o.shard.empty() || !o.look.empty() || !o.from_plan.empty())) {
    return failure{"--restat", "goes to a run that writes the object in one step"};
  }
  return std::nullopt;
}

status parse(const std::vector<std::string>& args, options& o) {
  status first;
  bool only_dirs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (only_dirs || arg.empty() || arg.front() != '-') {
      o.dirs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_dirs = true;
      continue;
    }
    if (first) continue;
    // "--name=value" is "--name value".
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    bool* flag = name == "--help" || name == "-h" ? &o.help
                 : name == "--version"            ? &o.version
                 : name == "--stable-depfile"     ? &o.stable_depfile
                 : name == "--follow-symlinks"    ? &o.follow_symlinks
                 : name == "--restat"             ? &o.restat
                 : name == "--live"               ? &o.live
                                                  : nullptr;
    std::string* value = option_value(o, name);
    if (flag != nullptr && equals != std::string_view::npos) {
      first = failure{std::string(arg), "takes no value"};
    } else if (flag != nullptr) {
      *flag = true;
    } else if (value == nullptr) {
      first = failure{std::string(arg), "unknown option (see --help)"};
    } else if (equals != std::string_view::npos) {
      *value = arg.substr(equals + 1);
    } else if (i + 1 == args.size()) {
      first = failure{std::string(arg), "needs a value"};
    } else {
      *value = args[++i];
    }
  }
  if (first || o.help || o.version) return first;
  if (status s = parse_selection(o)) return s;
  if (o.digest) {
    if (!o.shard.empty() || !o.from_plan.empty() || !o.look.empty()) {
      return failure{"--digest", "goes to --plan, whose plan the other steps follow"};
    }
    if (!digest_named(*o.digest, o.form.digest) || o.form.digest == digest_kind::none) {
      return failure{"--digest " + *o.digest, "must be sha256"};
    }
    if (!make_sha256()) return no_sha256("--digest " + *o.digest);
  }
  // Before the encodings' libraries, which a build of the generator may lack.
  if (o.live && !o.compress.empty()) {
    return failure{"--live",
                   "lays in no compressed forms: the program reads the files as they are"};
  }
  for (const std::string& name : o.compress) {
    if (!o.shard.empty() || !o.from_plan.empty() || !o.look.empty()) {
      return failure{"--compress", "goes to --plan, whose plan the other steps follow"};
    }
    encoding e{};
    if (!encoding_named(name, e)) return failure{"--compress " + name, "must be gzip, br or zstd"};
    if (!make_compressor(e, 0)) return no_compressor(e, "--compress " + name);
    o.form.encodings |= bit_of(e);
  }
  if (!o.header.empty() && (!o.plan.empty() || !o.shard.empty() || !o.look.empty())) {
    return failure{"--header", "goes with --variable, in one run or with --from-plan"};
  }
  if (o.live && (o.files || !o.plan.empty() || !o.shard.empty() || !o.from_plan.empty() ||
                 !o.look.empty() || !o.depfile.empty())) {
    return failure{"--live", "names DIRs for the program to read, in one run without a depfile"};
  }
  if (o.files) {
    if (!o.excluded.empty() || o.prefix) {
      return failure{o.prefix ? "--prefix" : "--exclude",
                     "goes with DIRs: a list names each file and its tree path itself"};
    }
    if (o.files->empty()) return failure{"--files", "needs the path of a list"};
    if (!o.plan.empty() || !o.shard.empty() || !o.from_plan.empty() || !o.look.empty()) {
      return failure{"--files", "lays a tree in by one step, not by the steps of --plan"};
    }
    if (!o.dirs.empty()) {
      return failure{o.dirs.front(),
                     "is a DIR, which --files does not take: its list names "
                     "every file"};
    }
  }
  if (!o.look.empty() && !o.shards) return std::nullopt;  // a tree of one run
  if (!o.plan.empty() || !o.look.empty()) {
    const std::string shards = o.shards.value_or("");
    if (shards.empty() || shards.find_first_not_of("0123456789") != std::string::npos ||
        shards.size() > 6 || std::stoul(shards) == 0) {
      return failure{"--shards " + shards, "must be a number from 1 to 999999"};
    }
    if (!o.look.empty()) return std::nullopt;
    if (o.dirs.empty()) return failure{"DIR", "at least one directory is required"};
    return std::nullopt;
  }
  if (!o.shard.empty()) return std::nullopt;
  if (const std::string fault = variable_fault(o.variable); !fault.empty()) {
    return failure{"--variable " + o.variable, fault};
  }
  if (const std::string fault = name_fault(o.variable, !o.header.empty()); !fault.empty()) {
    return failure{"--variable " + o.variable, fault};
  }
  if (o.output.empty()) return failure{"--output", "is required"};
  if (o.dirs.empty() && o.from_plan.empty() && !o.files) {
    return failure{"DIR", "at least one directory is required"};
  }
  return std::nullopt;
}

// The target of the object named by --like, or of this program itself.
status find_target(const options& o, target& t) {
  // Also serves as the name in `read_target`'s messages, so a failure tells which file was looked
  // at, even when it is this program's own.
  std::string reference = o.like;
  if (reference.empty()) {
    if (status s = platform::own_executable(reference)) return s;
  }
  std::string bytes;
  // The whole file is read because its format is found from its bytes, and an object's symbols and
  // strings may stand anywhere in it.
  if (status s = platform::read_whole(reference, bytes)) return s;
  return read_target(bytes, reference, t);
}

// What a run of `o` writes, and the files of the same kind that it reads.
std::vector<named_path> paths_of_run(const options& o) {
  std::vector<named_path> paths;
  const auto add = [&](std::string role, const std::string& path, bool read = false) {
    if (!path.empty()) paths.push_back({std::move(role), path, read});
  };
  if (o.plan.empty() && o.shard.empty() && o.look.empty()) {
    add("--output", o.output);
    add("--header", o.header);
  }
  if (!o.live && o.from_plan.empty() && o.look.empty() && !o.depfile.empty()) {
    add("--depfile", o.depfile);
    add("--depfile's directory of links", o.depfile + ".links");
    if (o.plan.empty() && o.shard.empty()) {
      add("--output's record of what it read", o.output + ".seen");
      if (o.form.encodings != 0) add("--output's index of its forms", o.output + ".index");
    }
  }
  if (o.files) add("--files", *o.files, true);
  add("--from-plan", o.from_plan, true);
  if (!o.plan.empty()) add_walk_paths(o.plan, std::stoul(*o.shards), paths);
  if (!o.shard.empty()) add_shard_paths(o.shard, paths);
  return paths;
}

// One run of what `o` asks, for the target `t` where it writes an object,
// its outputs carrying the time `began`; leaves them as they were where
// `changed` names an input that changed meanwhile.
status run_once(const options& o, const std::string& base, const target& t,
                platform::file_time began, std::string& changed, output_guard& guard) {
  const depfile_options depfile{o.depfile, o.stable_depfile};
  if (!o.plan.empty()) {
    return write_plan(base, o.dirs, o.chosen, std::stoul(*o.shards), o.form, o.plan, depfile, began,
                      changed, guard);
  }
  if (!o.shard.empty()) return write_shard(o.shard, depfile, began, changed, guard);
  if (!o.look.empty()) {
    return look_again(o.look, o.shards ? std::stoul(*o.shards) : 0, began);
  }
  if (!o.from_plan.empty()) {
    return write_object_from_plan(t, o.variable, o.from_plan, o.output, o.header, began, guard);
  }
  if (o.live) {
    const live_description d{base, o.dirs, o.excluded, o.prefix, o.follow_symlinks, o.form.digest};
    return write_live_object(t, o.variable, d, o.output, o.header, began);
  }
  const run_inputs in{base, o.dirs, o.files.value_or(""), o.chosen};
  const run_outputs out{o.output, o.header, o.restat, depfile};
  return write_tree_object(t, o.variable, o.form, in, out, began, changed, guard);
}

status run(const options& o, output_guard& guard) {
  // The outputs carry the time the run began, rather than when they were
  // written: a file changed while the run went on, which it may have
  // missed, is then newer than them, and the next build runs it again. Not
  // earlier: what a build made just before, the generator itself too, would
  // be newer, and the next build would run it again for nothing. A run that
  // finds an input changed while it read it, or where its time cannot show
  // it, is done again.
  platform::file_time began = platform::file_clock();
  // The depfile names absolute paths, whatever directory a build tool reads
  // it from.
  std::string base = o.base;
  const std::size_t root_size = platform::drive_size(base) + 1;  // "/", or "C:/"
  while (base.size() > root_size && base.ends_with('/')) base.pop_back();
  if (status s = platform::absolute(base, base)) return s;
  // Before anything is written: the walk checks again what the paths do
  // not show, a directory it reaches through a link.
  if (status s = guard.place(paths_of_run(o))) return s;
  if (o.shard.empty() && o.look.empty() && o.from_plan.empty() && !o.files) {
    if (status s = guard.check_paths(base, o.dirs, o.chosen.exclude)) return s;
  }
  target t;
  if (o.plan.empty() && o.shard.empty() && o.look.empty()) {
    if (status s = find_target(o, t)) return s;
  }
  constexpr int attempts = 4;
  std::string changed;
  for (int attempt = 0; attempt < attempts; ++attempt, began = platform::file_clock()) {
    status s = run_once(o, base, t, began, changed, guard);
    if (s && s->reason == changed_while_read) {
      changed = s->path;
    } else if (s || changed.empty()) {
      return s;
    }
  }
  return failure{changed, std::string(changed_while_read)};
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_process();
  std::vector<std::string> args = platform::arguments(argc, argv);
  if (args.empty()) {
    static_cast<void>(std::fputs(usage.data(), stderr));
    return 2;
  }
  options o;
  status s = expand_arguments(args);
  if (!s) s = parse(args, o);
  const bool understood = !s;
  // The outputs as this run found them, which a failure removes.
  std::vector<std::pair<std::string, platform::file_id>> found;
  if (understood) {
    for (const std::string& output :
         {o.output, o.header, o.depfile, o.plan.empty() ? o.plan : o.plan + ".stamp",
          o.shard.empty() ? o.shard : o.shard + ".index",
          o.output.empty() || o.depfile.empty() ? std::string() : o.output + ".seen",
          o.output.empty() || o.depfile.empty() || o.form.encodings == 0 ? std::string()
                                                                         : o.output + ".index"}) {
      if (output.empty()) continue;
      if (std::optional<platform::file_id> id = platform::regular_file(output)) {
        found.emplace_back(output, *id);
      }
    }
  }
  if (!s && o.help) {
    static_cast<void>(std::fputs(usage.data(), stdout));
    return 0;
  }
  if (!s && o.version) {
    static_cast<void>(std::fputs("builtin-tree-gen " BUILTIN_TREE_VERSION "\n", stdout));
    return 0;
  }
  output_guard guard;
  if (!s) s = run(o, guard);
  if (!s) return 0;
  // A failed run leaves no old output behind, so that no later build takes
  // one for the outcome of this run; what another run put there since is
  // its own, and stays. A command line that was not understood touches
  // nothing: what it names may be no output of ours. Nor does one whose
  // outputs were refused: they may be its inputs.
  if (!guard.refused()) {
    for (const auto& [output, id] : found) platform::remove_file(output, id);
  }
  // Nothing is left to do should standard error fail too.
  static_cast<void>(std::fprintf(stderr, "builtin-tree-gen: %s\n", message(*s).c_str()));
  return 1;
}
