// Builds consumers/bazel/ with Bazel, as a user would with builtin_tree as a
// local repository: builtin_tree_library() (defs.bzl) lays data/ in by the
// generator, which Bazel builds from this repository's sources, with the
// list of the files that the action declares. Checks the dump of the tree
// that the action made in Bazel's sandbox, an edit and an addition picked
// up, and the action served from the disk cache after `bazel clean`. The
// machine reaches no network: the workspace that docs/build-systems.md
// shows takes Debian's platforms and stand-ins of rules_cc and rules_java,
// which re-export the native rules, as local repositories.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "consumer.hpp"
#include "doc_blocks.hpp"

namespace {

using namespace builtin_tree::testing;

// Where Debian's bazel-platforms puts the platforms repository.
constexpr std::string_view debian_platforms = "/usr/share/bazel/tools/platforms";

// A stand-in repository as docs/build-systems.md describes it: a WORKSPACE
// that names it, an empty BUILD, and the package `package` of an empty BUILD
// and the page's `defs`.
void write_stand_in(const fs::path& dir, const std::string& name, const std::string& package,
                    const std::string& defs) {
  fs::create_directories(dir / package);
  write_whole(dir / "WORKSPACE", "workspace(name = \"" + name + "\")\n");
  write_whole(dir / "BUILD", "");
  write_whole(dir / package / "BUILD", "");
  write_whole(dir / package / "defs.bzl", defs);
}

// A Bazel whose state lives in one directory, its server shut down at the
// end, and what each build printed and ran.
class bazel {
 public:
  bazel(fs::path workspace, fs::path state)
      : workspace_(std::move(workspace)), state_(std::move(state)) {}
  bazel(const bazel&) = delete;
  bazel& operator=(const bazel&) = delete;
  ~bazel() {
    static_cast<void>(run_in({"shutdown"}));
    // Bazel leaves its outputs read-only, which the scratch directory's
    // removal must get through without root.
    static_cast<void>(shell("chmod -R u+w '" + state_.string() + "'"));
  }

  [[nodiscard]] run_result run_in(std::vector<std::string> args) const {
    // The server goes away by itself should a test never shut it down.
    std::vector<std::string> argv{BUILTIN_TREE_BAZEL, "--output_user_root=" + state_.string(),
                                  "--nohome_rc", "--max_idle_secs=120"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_options o;
    o.cwd = workspace_.string();
    return run(argv, o);
  }

  // Builds everything, each action sandboxed, with the disk cache, and
  // keeps the log of what ran.
  void build() {
    ++builds_;
    const run_result r = run_in({"build", "--spawn_strategy=sandboxed",
                                 "--disk_cache=" + (state_ / "cache").string(),
                                 "--execution_log_json_file=" + log().string(), "//:all"});
    ASSERT_EQ(r.exit_status, 0) << printed(r);
  }

  // The records of the last build's actions of `mnemonic`, each as JSON.
  [[nodiscard]] std::vector<std::string> actions(std::string_view mnemonic) const {
    const std::string text = read_whole(log());
    const std::string wanted = "\"mnemonic\": \"" + std::string(mnemonic) + "\"";
    std::vector<std::string> out;
    for (std::size_t at = text.find(wanted); at != npos; at = text.find(wanted, at + 1)) {
      const std::size_t begin = text.rfind("\n}{", at);
      const std::size_t end = text.find("\n}{", at);
      out.push_back(text.substr(begin == npos ? 0 : begin, end == npos ? npos : end - begin));
    }
    return out;
  }

  [[nodiscard]] fs::path bin() const { return workspace_ / "bazel-bin"; }

 private:
  [[nodiscard]] fs::path log() const {
    return state_ / ("log" + std::to_string(builds_) + ".json");
  }

  fs::path workspace_;
  fs::path state_;
  int builds_ = 0;
};

TEST(bazel, builds_in_the_sandbox_picks_up_changes_and_serves_the_tree_from_the_disk_cache) {
  if (!found(BUILTIN_TREE_BAZEL)) {
    GTEST_SKIP() << "Bazel is missing: ./dependencies.sh bazel installs it";
  }
  if (!fs::is_directory(debian_platforms)) {
    GTEST_SKIP() << debian_platforms << " is missing: ./dependencies.sh bazel installs it";
  }
  consumer c("bazel");
  c.write("data/readme.txt", "hello, world\n");
  c.write("data/.hidden", "dot\n");
  c.write("data/empty", "");
  c.make_dir("data/sub");
  c.write("data/sub/with space.md", "# notes\n");
  c.make_dir("data/sub/deeper");
  c.write("data/sub/deeper/\xc3\xa9t\xc3\xa9.bin", std::string("\x00\xff\x7f", 3));
  // The workspace and its stand-ins as docs/build-systems.md shows them.
  write_stand_in(c.source() / "third_party" / "rules_cc", "rules_cc", "cc",
                 doc_block("bazel/rules_cc/cc/defs.bzl"));
  write_stand_in(c.source() / "third_party" / "rules_java", "rules_java", "java",
                 doc_block("bazel/rules_java/java/defs.bzl"));
  write_whole(c.source() / "WORKSPACE",
              filled(doc_block("bazel/WORKSPACE"), "<repository>", repository().string()));
  ASSERT_NE(read_whole(c.source() / "WORKSPACE").find(debian_platforms), npos);
  write_whole(c.source() / ".bazelrc", doc_block("bazel/.bazelrc"));
  // A second tree of the same files, at the root of its tree and in a
  // namespace, whose header is app/stripped_tree.hpp.
  write_whole(c.source() / "BUILD.bazel", read_whole(c.source() / "BUILD.bazel") + R"(
builtin_tree_library(
    name = "stripped",
    srcs = glob(["data/**"]),
    strip_prefix = "data",
    variable = "app::stripped",
)

cc_binary(
    name = "dump_stripped",
    srcs = ["stripped.cpp", "dump.hpp"],
    copts = ["-std=c++17"],
    deps = [":stripped"],
)
)");
  write_whole(c.source() / "stripped.cpp",
              "#include \"app/stripped_tree.hpp\"\n#include \"dump.hpp\"\n\n"
              "int main() { return dump_whole(app::stripped); }\n");
  // What the second program prints: the first's, each path less "data/".
  const auto expected_stripped = [&] {
    std::string out = c.expected_dump();
    out.erase(0, out.find('\n') + 1);
    for (std::size_t at = 0; (at = out.find("\"data/", at)) != npos;) out.erase(at + 1, 5);
    return out;
  };

  bazel b(c.source(), c.build_dir("bazel"));
  ASSERT_NO_FATAL_FAILURE(b.build());
  const std::vector<std::string> laid = b.actions("BuiltinTree");
  EXPECT_EQ(laid.size(), 2U) << "one action for each tree";
  for (const std::string& action : laid) {
    EXPECT_NE(action.find("-sandbox\",\n"), npos) << "run in a sandbox: " << action;
  }
  ASSERT_NO_FATAL_FAILURE(c.expect_dump(b.bin()));
  ASSERT_NO_FATAL_FAILURE(
      expect_prints({(b.bin() / "dump_stripped").string()}, expected_stripped()));
  {
    SCOPED_TRACE("the inspector, built by Bazel, finds both trees in their programs");
    const run_result built = b.run_in({"build", "@builtin_tree//builtin_tree:inspect"});
    ASSERT_EQ(built.exit_status, 0) << printed(built);
    const std::string inspect =
        (b.bin() / "external" / "builtin_tree" / "builtin_tree" / "inspect").string();
    const run_result listed = run({inspect, "ls", (b.bin() / "dump_stripped").string()});
    ASSERT_EQ(listed.exit_status, 0) << printed(listed);
    EXPECT_NE(listed.out.find(" - - sub/with space.md\n"), npos) << listed.out;
  }

  {
    SCOPED_TRACE("an edit and an addition");
    c.write("data/readme.txt", "hello again\n");
    c.write("data/sub/added", "new\n");
    ASSERT_NO_FATAL_FAILURE(b.build());
    ASSERT_NO_FATAL_FAILURE(c.expect_dump(b.bin()));
    ASSERT_NO_FATAL_FAILURE(
        expect_prints({(b.bin() / "dump_stripped").string()}, expected_stripped()));
  }
  // Bazel keeps a file's digest by its path, inode, time and size, unless
  // the .bazelrc says otherwise: a file written in place with an older time
  // and its size would keep its old bytes.
  for (const unseen_rewrite& rewrite : unseen_rewrites()) {
    SCOPED_TRACE("a file " + rewrite.label);
    ASSERT_NO_FATAL_FAILURE(rewrite.make(c, "data/readme.txt"));
    ASSERT_NO_FATAL_FAILURE(b.build());
    ASSERT_NO_FATAL_FAILURE(c.expect_dump(b.bin()));
  }
  {
    SCOPED_TRACE("mistakes in a call stop the analysis, saying why");
    fs::create_directories(c.source() / "mistakes");
    write_whole(c.source() / "mistakes" / "a.txt", "a\n");
    write_whole(c.source() / "mistakes" / "BUILD.bazel", R"(
load("@builtin_tree//:defs.bzl", "builtin_tree_library")

builtin_tree_library(
    name = "outside",
    srcs = ["a.txt"],
    strip_prefix = "elsewhere",
    variable = "outside",
)

builtin_tree_library(
    name = "reserved",
    srcs = ["a.txt"],
    variable = "std::data",
)
)");
    for (const auto& [target, reason] : std::vector<std::pair<std::string, std::string>>{
             {"//mistakes:outside", "a.txt is not below strip_prefix elsewhere"},
             {"//mistakes:reserved",
              "variable std::data cannot name a tree: std, builtin_tree and main mean something "
              "else there; qualify it by a namespace of your own"}}) {
      const run_result r = b.run_in({"build", target});
      EXPECT_NE(r.exit_status, 0) << target;
      EXPECT_NE(r.err.find(reason), npos) << printed(r);
    }
  }
  {
    SCOPED_TRACE("after bazel clean, from the disk cache");
    const run_result cleaned = b.run_in({"clean"});
    ASSERT_EQ(cleaned.exit_status, 0) << printed(cleaned);
    ASSERT_NO_FATAL_FAILURE(b.build());
    const std::vector<std::string> served = b.actions("BuiltinTree");
    EXPECT_EQ(served.size(), 2U) << "one action for each tree";
    for (const std::string& action : served) {
      EXPECT_NE(action.find("\"remoteCacheHit\": true"), npos) << action;
    }
    ASSERT_NO_FATAL_FAILURE(c.expect_dump(b.bin()));
  }
}

}  // namespace
