/*
 * Runs the generator with a depfile and holds what it left on disk against a list of paths, so the
 * run has to come before the check. The text is cut at its first blank line. The names that
 * prerequisites() reads from the first part serve twice: to spell out the exact text the second
 * part must have, and, once links are resolved, to compare with the expected set.
 */
#include "depfile_check.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string_view>
#include <utility>

#include "generator_run.hpp"

namespace builtin_tree::testing {

namespace {

// The prerequisites of a depfile's only rule, after the target's ':'.
std::vector<std::string> prerequisites(std::string_view text) {
  std::vector<std::string> out;
  std::string token;
  const auto end_token = [&] {
    if (!token.empty()) out.push_back(std::move(token));
    token.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\\' && next == '\n') {
      end_token();
      ++i;
    } else if (c == '\\' && next == ' ') {
      token += ' ';
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      end_token();
    } else {
      token += c;
    }
  }
  end_token();
  return out;
}

}  // namespace

void expect_depfile(const scratch& s, const std::string& depfile, const std::string& target,
                    const std::vector<listed>& expected) {
  const std::string whole = read_file(depfile);
  // The + 1 keeps the newline that ends the first rule. Without a blank line, npos + 1 wraps to 0,
  // text is empty and the assertion below fails.
  const std::string text = whole.substr(0, whole.find("\n\n") + 1);
  ASSERT_TRUE(text.substr(0, text.find('\n')).starts_with(target + ":")) << whole;
  // A size of 1 means that no name has been added yet, so the separator goes only between names.
  std::string empty_rules = "\n";
  for (const std::string& p : prerequisites(std::string_view(text).substr(target.size() + 1))) {
    if (empty_rules.size() > 1) empty_rules += " \\\n  ";
    for (const char c : p) empty_rules += c == ' ' ? std::string("\\ ") : std::string(1, c);
  }
  EXPECT_EQ(whole.substr(text.size()), empty_rules + ":\n");
  const std::string links = depfile + ".links/";
  std::map<std::string, bool> found;  // path named -> through a link
  std::vector<std::string> used_links;
  for (const std::string& p : prerequisites(std::string_view(text).substr(target.size() + 1))) {
    std::string path = p;
    const bool link = p.starts_with(links);
    if (link) {
      used_links.push_back(p.substr(links.size()));
      std::string target_of(4096, '\0');
      const ssize_t n = ::readlink(p.c_str(), target_of.data(), target_of.size());
      if (n < 0) {
        ADD_FAILURE() << p << " is not a symbolic link";
        continue;
      }
      // readlink writes no terminating null, so its count alone tells where the target ends.
      target_of.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(real_path(p), real_path(target_of));
      path = target_of;
    }
    EXPECT_TRUE(found.emplace(path, link).second) << path << " named twice";
  }
  std::map<std::string, bool> wanted;
  for (const listed& e : expected) wanted.emplace(s.path("in/" + e.path), e.through_link);
  EXPECT_EQ(found, wanted);
  // Names come in the depfile's order, but vectors compare by position. A link left in the
  // directory that no prerequisite names fails here.
  std::sort(used_links.begin(), used_links.end());
  EXPECT_EQ(names_in(depfile + ".links"), used_links);
}

run_result generate_with_depfile(const scratch& s, const std::vector<std::string>& dirs) {
  std::vector<std::string> argv{
      generator,   "--variable",      "t",      "--output",   s.path("out/t.o"),
      "--depfile", s.path("out/t.d"), "--base", s.path("in"), "--"};
  argv.insert(argv.end(), dirs.begin(), dirs.end());
  return run(argv);
}

}  // namespace builtin_tree::testing
