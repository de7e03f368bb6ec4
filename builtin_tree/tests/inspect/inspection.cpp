/*
 * Runs the inspect command and a Python JSON checker as child processes, and lays in the directory
 * tree whose contents the tests expect to get back.
 */
#include "inspection.hpp"

namespace builtin_tree::testing {

run_result inspect(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BUILTIN_TREE_INSPECT};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

void make_data(const std::string& dir, bool windows_names) {
  make_dir(dir);
  make_dir(dir + "/empty_dir");
  make_dir(dir + "/sub");
  write_file(dir + "/a b.txt", "spaces\n");
  write_file(dir + "/.hidden", "dot\n");
  write_file(dir + "/empty", "");
  write_file(dir + "/\xc3\xa9t\xc3\xa9.txt", "utf-8 \xc3\xa9\n");
  write_file(dir + "/sub-x", "sorts after sub/ in a whole-path order\n");
  std::string bytes;
  // 97 is odd, so each full run of 256 steps gives every byte value once; i / 256 shifts each run
  // by one, so byte 0 is 0 but byte 256 is 1.
  for (unsigned i = 0; i < 9 * 256 + 3; ++i) bytes += static_cast<char>((i * 97 + i / 256) % 256);
  write_file(dir + "/sub/all bytes.bin", bytes);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "a line of text that compresses well\n";
  write_file(dir + "/sub/text.txt", text);
  // With this file the tree has 8 files and 3 directories, `dir` included, the counts
  // targets_test.cpp expects.
  if (!windows_names) write_file(dir + "/new\nline", "line\n");
}

std::string json_value(const scratch& s, const std::string& json, const std::string& schema,
                       const std::string& expression) {
  write_file(s.path("schema.json"), schema);
  write_file(s.path("output.json"), json);
  const std::string checker = std::string(BUILTIN_TREE_TESTS_DIR) + "/inspect/check_json.py";
  const run_result r =
      run({BUILTIN_TREE_PYTHON, checker, s.path("schema.json"), s.path("output.json"), expression});
  // A failure comes back as text, so the caller's comparison fails and shows the complaint.
  return r.exit_status == 0 ? r.out : "refused: " + r.out + r.err;
}

}  // namespace builtin_tree::testing
