/*
 * Compares the encodings a test asks for with what is at hand, and words the skip message.
 * missing_encodings() asks what the generator was configured with, missing_decoders() probes the
 * machine itself; both collect the lacking items and their packages in step and leave the sentence
 * to needs().
 */
#include "missing.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "process.hpp"

namespace builtin_tree::testing {

namespace {

// The generator's encodings, as its configure found their libraries.
std::vector<std::string> generator_encodings() {
  // Splits the configured string at whitespace, so an empty one gives no encodings.
  std::istringstream words(BUILTIN_TREE_ENCODINGS);
  std::vector<std::string> out;
  for (std::string word; words >> word;) out.push_back(word);
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

std::string needs(const std::vector<std::string>& what, const std::vector<std::string>& packages,
                  const std::string& after) {
  // Nothing lacking gives the empty string, by which callers know that the test can run.
  if (what.empty()) return {};
  return "needs " + listed(what) + " (Debian and Ubuntu: " + listed(packages) +
         "): ./dependencies.sh tests installs " + (packages.size() == 1 ? "it" : "them") + after;
}

}  // namespace

std::string missing_encodings(const std::vector<std::string>& encodings) {
  struct library {
    std::string encoding, name, package;
  };
  static const std::vector<library> libraries{{"gzip", "zlib", "zlib1g-dev"},
                                              {"br", "brotli", "libbrotli-dev"},
                                              {"zstd", "zstd", "libzstd-dev"}};
  const std::vector<std::string> found = generator_encodings();
  std::vector<std::string> names;
  std::vector<std::string> forms;
  std::vector<std::string> packages;
  for (const library& l : libraries) {
    // The message follows the table's order, not the caller's. Asked for zstd and br with only
    // gzip found, it names "brotli and zstd, for br and zstd". An encoding that the table lacks is
    // passed over.
    if (has(encodings, l.encoding) && !has(found, l.encoding)) {
      names.push_back(l.name);
      forms.push_back(l.encoding);
      packages.push_back(l.package);
    }
  }
  if (names.empty()) return {};
  // One item holds the whole phrase, while the packages stay separate, as their number decides
  // between "it" and "them".
  return needs({"the generator built with " + listed(names) + ", for " + listed(forms)}, packages,
               ", then configure again");
}

std::string missing_decoders(const std::vector<std::string>& encodings) {
  std::vector<std::string> what;
  std::vector<std::string> packages;
  if (!std::filesystem::exists("/usr/bin/python3")) {
    what.emplace_back("Python");
    packages.emplace_back("python3");
  } else if (has(encodings, "br") &&
             run({"/usr/bin/python3", "-c", "import brotli"}).exit_status != 0) {
    what.emplace_back("Python's brotli module");
    packages.emplace_back("python3-brotli");
  }
  // Checked apart from Python, so one message can name both.
  if (has(encodings, "zstd") && !std::filesystem::exists("/usr/bin/zstd")) {
    what.emplace_back("the zstd command");
    packages.emplace_back("zstd");
  }
  return needs(what, packages, "");
}

}  // namespace builtin_tree::testing
