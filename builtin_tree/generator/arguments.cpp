#include "arguments.hpp"

#include <utility>

#include "walk/escape.hpp"
#include "walk/platform/platform.hpp"

namespace builtin_tree::gen {

namespace {

constexpr std::string_view option = "--arguments";

// Whether `arg` is the option, alone or with its value after '='.
bool is_option(std::string_view arg) {
  return arg.starts_with(option) && (arg.size() == option.size() || arg[option.size()] == '=');
}

}  // namespace

status parse_arguments(std::string_view bytes, const std::string& file,
                       std::vector<std::string>& out) {
  std::size_t line = 0;
  while (!bytes.empty()) {
    ++line;
    const std::size_t end = bytes.find('\n');
    const std::string_view text = bytes.substr(0, end);
    const std::string at = file + ":" + std::to_string(line);
    if (text.find('\0') != std::string_view::npos) {
      return failure{at, "holds a NUL byte, which no argument can"};
    }
    std::string& arg = out.emplace_back();
    if (!unescape_field(text, arg)) return failure{at, std::string(unescaped_backslash)};
    if (is_option(arg)) return failure{at, "holds --arguments, which only the command line may"};
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  return std::nullopt;
}

status expand_arguments(std::vector<std::string>& args) {
  std::vector<std::string> expanded;
  bool only_dirs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    only_dirs = only_dirs || arg == "--";
    if (only_dirs || !is_option(arg)) {
      expanded.push_back(std::move(args[i]));
      continue;
    }
    std::string file;
    if (arg.size() > option.size()) {
      file = arg.substr(option.size() + 1);
    } else if (i + 1 == args.size()) {
      return failure{std::string(option), "needs a value"};
    } else {
      file = args[++i];
    }
    if (file.empty()) return failure{std::string(option), "needs the path of a file"};
    std::string bytes;
    if (status s = platform::read_whole(file, bytes)) return s;
    if (status s = parse_arguments(bytes, file, expanded)) return s;
  }
  args = std::move(expanded);
  return std::nullopt;
}

}  // namespace builtin_tree::gen
