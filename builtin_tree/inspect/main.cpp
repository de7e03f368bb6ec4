// builtin-tree-inspect: tells which trees a program, a shared library or an
// object file holds and what is in them, prints a file of one, and takes one
// out to a directory; as text, or as JSON for scripts.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract.hpp"
#include "find_trees.hpp"
#include "image.hpp"
#include "report.hpp"
#include "subtree.hpp"
#include "walk/escape.hpp"
#include "walk/platform/platform.hpp"

namespace {

using namespace builtin_tree::inspect;
using builtin_tree::gen::failure;
using builtin_tree::gen::printable;
using builtin_tree::gen::status;
namespace platform = builtin_tree::gen::platform;

// The rules this text states are kept by parse() and run(), not by the text. A new command or
// option needs a change in parse() as well, which has its own list of commands and its own count
// of arguments.
constexpr std::string_view usage =
    "usage: builtin-tree-inspect [--json] list FILE\n"
    "       builtin-tree-inspect [--json] ls FILE [--tree TREE] [PATH]\n"
    "       builtin-tree-inspect cat FILE [--tree TREE] PATH\n"
    "       builtin-tree-inspect extract FILE [--tree TREE] [PATH] --to DIR\n"
    "\n"
    "Reads FILE, a program, a shared library or an object file (ELF, PE,\n"
    "COFF or Mach-O, universal too), for the trees that builtin-tree-gen laid\n"
    "into it: by their symbols, and by the mark each tree carries where the\n"
    "symbols are stripped. Every tree is read whole, and checked against the\n"
    "tree's rules, before anything of it is believed.\n"
    "\n"
    "  list            each tree: its variable, where it lies, its size, how\n"
    "                  many files and directories it holds, whether it has\n"
    "                  digests and compressed forms, and for a live tree the\n"
    "                  directories it names\n"
    "  ls              the entries below PATH (default \".\"), one a line: d or\n"
    "                  f, the size, the SHA-256 or -, the forms or -, the path\n"
    "  cat             the bytes of the file PATH, to standard output\n"
    "  extract         writes what PATH (default \".\") names into DIR, made\n"
    "                  where missing: a file or a directory with everything\n"
    "                  below it under its own name, the root's entries for\n"
    "                  \".\"; only where nothing is there, never through a link\n"
    "  --tree TREE     the tree: its variable as the program names it\n"
    "                  (app::assets), its symbol, or its number in the list;\n"
    "                  needed where FILE holds several\n"
    "  --to DIR        where extract writes\n"
    "  --json          list and ls as JSON (docs/inspect.md)\n"
    "  -h, --help      print this text and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "An option's value may also follow it after '=': --tree=data.\n"
    "Exit status is 0 on success; otherwise one line on standard error says\n"
    "why, and list's exit status is 1 where a tree is damaged. A tree that\n"
    "breaks the tree's rules (a path with a \"..\", an absolute path, an offset\n"
    "outside its section) is damaged or was made to mislead: nothing is\n"
    "written from it. With no arguments, this text goes to standard error\n"
    "and the exit status is 2.\n";

struct options {
  std::vector<std::string> words;  // the command, FILE, PATH
  // Without a value when the option was not given, which differs from given as "": parse() and
  // choose() tell the two apart.
  std::optional<std::string> tree;
  std::optional<std::string> to;
  bool json = false;
  bool help = false;
  bool version = false;
};

// Sorts the arguments into `o`, then checks the combination as a whole once all are read, so
// options may stand before, between or after the words. The first fault found is returned; no
// value means success. What it accepts is what run() relies on: a known command, a FILE, and a DIR
// for extract.
status parse(const std::vector<std::string>& args, options& o) {
  bool only_words = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // An empty argument counts as a word, and testing for it first keeps front() from being called
    // on an empty view. A lone "-" is not a word: it starts with '-' and ends up as an unknown
    // option.
    if (only_words || arg.empty() || arg.front() != '-') {
      o.words.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      // After "--" everything is a word, which is how a FILE or PATH that starts with '-' can be
      // given.
      only_words = true;
      continue;
    }
    // Only an argument that starts with "--" is split at '='. "--tree=data" gives the name
    // "--tree" and the value "data"; without a '=' the position is npos and the name is the whole
    // argument.
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    bool* flag = name == "--json"                   ? &o.json
                 : name == "--help" || name == "-h" ? &o.help
                 : name == "--version"              ? &o.version
                                                    : nullptr;
    std::optional<std::string>* value = name == "--tree" ? &o.tree
                                        : name == "--to" ? &o.to
                                                         : nullptr;
    if (flag != nullptr && equals != std::string_view::npos) {
      return failure{std::string(arg), "takes no value"};
    }
    if (flag != nullptr) {
      *flag = true;
    } else if (value == nullptr) {
      return failure{std::string(arg), "unknown option (see --help)"};
    } else if (equals != std::string_view::npos) {
      *value = std::string(arg.substr(equals + 1));
    } else if (i + 1 == args.size()) {
      // Otherwise the next argument is the value, whatever it looks like: "--tree --json" asks for
      // a tree named "--json" and does not turn JSON on.
      return failure{std::string(arg), "needs a value"};
    } else {
      *value = args[++i];
    }
  }
  // Help and version need no command, so they leave before the checks below. A bad option has
  // already failed above, even beside --help.
  if (o.help || o.version) return std::nullopt;
  if (o.words.empty()) return failure{"list, ls, cat or extract", "a command is required"};
  const std::string& command = o.words.front();
  if (command != "list" && command != "ls" && command != "cat" && command != "extract") {
    return failure{command, "unknown command: it must be list, ls, cat or extract"};
  }
  if (o.words.size() < 2) return failure{command, "needs a FILE"};
  // The limit counts the command itself: two words for "list FILE", three for the others. So
  // words[most] is the first one too many, and the one that the message names.
  const std::size_t most = command == "list" ? 2 : 3;
  if (o.words.size() > most) return failure{o.words[most], "is one argument too many"};
  if (command == "cat" && o.words.size() < 3) return failure{command, "needs the PATH of a file"};
  if (o.json && command != "list" && command != "ls") {
    return failure{"--json", "goes with list and ls"};
  }
  if (command == "list" && o.tree) return failure{"--tree", "goes with ls, cat and extract"};
  // "--tree=" leaves an empty string here, which would otherwise reach choose() as a name to look
  // for.
  if (o.tree && o.tree->empty()) return failure{"--tree", "needs a tree's name or number"};
  if (command != "extract" && o.to) return failure{"--to", "goes with extract"};
  // run() dereferences `to` for extract without asking again, and depends on this check.
  if (command == "extract" && (!o.to || o.to->empty())) return failure{"--to", "is required"};
  return std::nullopt;
}

// The tree that `wanted` names, or the one tree of the file.
status choose(const std::string& file, const trees_found& found,
              const std::optional<std::string>& wanted, std::size_t& index) {
  // `index` means something only when no failure is returned: the search by name below may set it
  // and still fail because several trees match.
  const std::size_t n = found.trees.size();
  if (!wanted) {
    if (n == 1) {
      index = 0;
      return std::nullopt;
    }
    // With no sound tree but a damaged one, the first damaged one's fault is the answer, since
    // "holds no tree" would hide the reason.
    if (n == 0 && !found.damaged.empty()) {
      const damaged_tree& d = found.damaged.front();
      return failure{
          file, "holds no tree that reads whole: " + printable(d.name.empty() ? d.symbol : d.name) +
                    " is damaged: " + fault_text(d.fault)};
    }
    if (n == 0) return failure{file, "holds no tree"};
    return failure{file, "holds " + std::to_string(n) + " trees: choose one with --tree"};
  }
  const std::string& w = *wanted;
  // Up to nine digits are taken as a number and not tried as a name. The greatest, 999999999, fits
  // an unsigned long of 32 bits, so stoul cannot throw; a longer run of digits is looked up as a
  // name.
  if (!w.empty() && w.size() < 10 && w.find_first_not_of("0123456789") == std::string::npos) {
    const std::size_t number = std::stoul(w);
    if (number == 0 || number > n) {
      return failure{file, "holds no tree number " + w + " (see list)"};
    }
    index = number - 1;
    return std::nullopt;
  }
  // One string may match a tree's name, variable or symbol, and a tree counts once even if several
  // of them match. Two trees that match are refused instead of the first being picked.
  std::size_t named = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const found_tree& t = found.trees[i];
    if (t.name == w || t.variable == w || t.symbol == w) {
      index = i;
      ++named;
    }
  }
  if (named > 1) {
    return failure{file, "holds " + std::to_string(named) + " trees named " + printable(w) +
                             ": choose one by its number (see list)"};
  }
  if (named == 1) return std::nullopt;
  // Damaged trees are searched after the sound ones have given no match, so a sound tree of the
  // same name wins.
  for (const damaged_tree& d : found.damaged) {
    if (d.name == w || d.variable == w || d.symbol == w) {
      return failure{file, "tree " + printable(w) + " is damaged: " + fault_text(d.fault)};
    }
  }
  return failure{file, "holds no tree " + printable(w) + " (see list)"};
}

// Takes one command from the file's bytes to its output: reads the file, finds the image's format,
// finds the trees, then lists them all or chooses one and works on that. Each step needs the
// result of the one before, and the first failure ends the run. It expects options that parse()
// accepted.
status run(const options& o, bool& damaged) {
  const std::string& command = o.words[0];
  const std::string& file = o.words[1];
  std::string bytes;
  if (status s = platform::read_whole(file, bytes)) return s;
  image img;
  // read_image() is given the bytes and no path, so its reason is put under the file's name here.
  if (status s = read_image(bytes, img)) return failure{file, s->reason};
  const trees_found found = find_trees(bytes, img);
  if (command == "list") {
    // Damage is no failure of list: the listing is still printed, with the damaged trees in it,
    // and main() turns this flag into exit status 1.
    damaged = !found.damaged.empty();
    return platform::write_standard_output(o.json ? trees_json(file, img, found)
                                                  : trees_text(file, img, found));
  }
  std::size_t index = 0;
  if (status s = choose(file, found, o.tree, index)) return s;
  const found_tree& tree = found.trees[index];
  const std::string path = o.words.size() > 2 ? o.words[2] : ".";
  // A live tree read from the file has its root as its one entry, so ls, cat and extract would
  // have nothing to show. Refusing here, before the commands part, covers all three.
  if (tree.tree.live) {
    return failure{file,
                   "holds a live tree, which holds no file: its program reads the "
                   "directories that list names when it asks"};
  }
  if (command == "extract") return extract(tree.tree, path, *o.to);
  subtree part;
  if (status s = find_subtree(tree.tree, path, part)) return s;
  if (command == "cat") {
    // For a directory the reader fills no content, so without this check cat would print nothing
    // and succeed.
    if (tree.tree.entries[part.entry].is_dir) return failure{path, "is a directory"};
    return platform::write_standard_output(tree.tree.entries[part.entry].content);
  }
  // `index` counts from 0 and the listing from 1; adding one gives the number that --tree accepts
  // for this tree.
  return platform::write_standard_output(o.json ? entries_json(file, tree, index + 1, part)
                                                : entries_text(tree, part));
}

}  // namespace

// Runs the steps in order, each only where no earlier one failed, and keeps the first failure in
// `s` to report at the end. A failed write of the help text or the version is reported the same
// way as a failure of a command.
int main(int argc, char** argv) {
  platform::prepare_process();
  const std::vector<std::string> args = platform::arguments(argc, argv);
  if (args.empty()) {
    // fputs() needs a terminating 0, which a string_view does not promise; this one covers a whole
    // string literal, so it is there.
    static_cast<void>(std::fputs(usage.data(), stderr));
    return 2;
  }
  options o;
  status s = parse(args, o);
  // With both --help and --version given, both are printed, the help first, and no command runs.
  if (!s && o.help) s = platform::write_standard_output(usage);
  if (!s && o.version)
    s = platform::write_standard_output("builtin-tree-inspect " BUILTIN_TREE_VERSION "\n");
  bool damaged = false;
  if (!s && !o.help && !o.version) s = run(o, damaged);
  if (s) {
    static_cast<void>(
        std::fprintf(stderr, "builtin-tree-inspect: %s\n", builtin_tree::gen::message(*s).c_str()));
    return 1;
  }
  // Reached with `damaged` set when list printed its report in full but some tree did not read
  // whole.
  return damaged ? 1 : 0;
}
