// builtin-tree-gen: lays directories into a C++ source file that defines a
// constant builtin_tree::tree, and writes a depfile so that builds re-run it
// when anything in those directories changes.
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "depfile.hpp"
#include "escape.hpp"
#include "output_file.hpp"
#include "scan.hpp"
#include "source.hpp"

namespace {

using namespace builtin_tree::gen;

constexpr std::string_view usage =
    "usage: builtin-tree-gen --variable NAME --output FILE [--depfile FILE]\n"
    "                        [--base DIR] [--] DIR...\n"
    "\n"
    "Writes FILE, a C++ source that defines `const builtin_tree::tree NAME`\n"
    "holding each DIR under its own path, with every directory and regular\n"
    "file below it. Compile FILE into the program and link builtin_tree.\n"
    "\n"
    "  --variable NAME  the tree's variable, a C++ identifier\n"
    "  --output FILE    the C++ source to write\n"
    "  --depfile FILE   also write a Make-style depfile naming every directory\n"
    "                   and file laid in\n"
    "  --base DIR       the directory DIRs are relative to (default: the\n"
    "                   current directory)\n"
    "  --help           print this text and exit\n"
    "\n"
    "Each DIR is a relative path with no empty, \".\" or \"..\" element, or \".\"\n"
    "for the base itself. Symbolic links, devices, FIFOs, sockets, unreadable\n"
    "files and names that are not well-formed UTF-8 are refused. Exit status\n"
    "is 0 on success; otherwise one line on standard error says why.\n";

struct options {
  std::string variable;
  std::string output;
  std::string depfile;
  std::string base = ".";
  std::vector<std::string> dirs;
  bool help = false;
};

status parse(int argc, char** argv, options& o) {
  status first;
  bool only_dirs = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (only_dirs || arg.empty() || arg.front() != '-') {
      o.dirs.emplace_back(arg);
    } else if (arg == "--") {
      only_dirs = true;
    } else if (arg == "--help") {
      o.help = true;
    } else if (arg == "--variable" || arg == "--output" || arg == "--depfile" || arg == "--base") {
      if (i + 1 == argc) {
        if (!first) first = failure{std::string(arg), "needs a value"};
        break;
      }
      std::string& value = arg == "--variable"  ? o.variable
                           : arg == "--output"  ? o.output
                           : arg == "--depfile" ? o.depfile
                                                : o.base;
      value = argv[++i];
    } else if (!first) {
      first = failure{std::string(arg), "unknown option (see --help)"};
    }
  }
  if (first || o.help) return first;
  if (!valid_variable(o.variable)) {
    return failure{"--variable " + o.variable, "must be a C++ identifier"};
  }
  if (o.output.empty()) return failure{"--output", "is required"};
  if (o.dirs.empty()) return failure{"DIR", "at least one directory is required"};
  return std::nullopt;
}

// The sources go into .incbin directives, which the compiler's assembler
// resolves from its own working directory.
status make_absolute(std::string& base) {
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  if (base.starts_with('/')) return std::nullopt;
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    return failure{base, "cannot resolve against the current directory: " + system_reason(errno)};
  }
  cwd.resize(cwd.find('\0'));
  base = base == "." ? cwd : cwd + "/" + base;
  return std::nullopt;
}

status run(const options& o) {
  std::string base = o.base;
  if (status s = make_absolute(base)) return s;
  node root;
  if (status s = scan(base, o.dirs, root)) return s;
  if (status s = write_whole(o.output, tree_source(o.variable, root))) return s;
  if (!o.depfile.empty()) return write_depfile(o.depfile, o.output, root);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit, a write then fails with EFBIG, which is reported
  // and cleaned up, instead of the signal ending the run mid-file.
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  options o;
  status s = parse(argc, argv, o);
  const bool understood = !s;
  if (!s && o.help) {
    static_cast<void>(std::fputs(usage.data(), stdout));
    return 0;
  }
  if (!s) s = run(o);
  if (!s) return 0;
  // A failed run leaves no output behind, so that no later build takes an
  // old one for the outcome of this run. A command line that was not
  // understood touches nothing: what it names may be no output of ours.
  if (understood) {
    ::unlink(o.output.c_str());
    if (!o.depfile.empty()) ::unlink(o.depfile.c_str());
  }
  // Nothing is left to do should standard error fail too.
  static_cast<void>(std::fprintf(stderr, "builtin-tree-gen: %s\n", message(*s).c_str()));
  return 1;
}
