// The page in a real browser: headless Chromium loads it from the built
// server, runs its script, which fetches the greeting from the tree and
// reports what arrived, and renders it into a screenshot.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "missing.hpp"
#include "process.hpp"
#include "raw_client.hpp"
#include "recording_server.hpp"
#include "running_server.hpp"

namespace {

using namespace std::chrono_literals;
using builtin_tree::testing::found;
using builtin_tree::testing::run;
using builtin_tree::testing::run_options;

// A fresh, empty profile directory, removed with everything Chromium wrote.
class profile_dir {
 public:
  profile_dir() {
    std::string pattern = ::testing::TempDir() + "serve_chromium.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  profile_dir(const profile_dir&) = delete;
  profile_dir& operator=(const profile_dir&) = delete;
  ~profile_dir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Chromium, headless and quiet: no GPU, no QUIC, no proxy, none of its own
// traffic, nothing read from or kept in a profile of the user's. The
// virtual time budget lets the page's script and fetch finish first.
std::vector<std::string> chromium(const profile_dir& profile) {
  std::vector<std::string> argv = {SERVE_CHROMIUM,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--no-proxy-server",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path(),
                                   "--virtual-time-budget=10000"};
  // Chromium's sandbox refuses to run as root.
  if (::geteuid() == 0) argv.emplace_back("--no-sandbox");
  return argv;
}

// Chromium's run, killed with all it started if it takes a minute.
run_options bounded() {
  run_options options;
  options.timeout = 60s;
  return options;
}

#define SKIP_WITHOUT_CHROMIUM()                                                 \
  if (!found(SERVE_CHROMIUM))                                                   \
  GTEST_SKIP() << "Chromium was not found: install chromium (the repository's " \
                  "dependencies.sh tests does)"

// Starts the server and loads its page in Chromium with `options`, into a
// fresh profile; `result` is Chromium's run.
void load_page(const std::vector<std::string>& options, builtin_tree::testing::run_result& result,
               const std::string& program = SERVE_PROGRAM) {
  running_server server(program);
  ASSERT_NE(server.port(), 0) << "the server's first line: " << server.first_line();
  const profile_dir profile;
  ASSERT_FALSE(profile.path().empty());
  std::vector<std::string> argv = chromium(profile);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(server.url());
  result = run(argv, bounded());
  ASSERT_FALSE(result.timed_out) << result.err;
  ASSERT_EQ(result.exit_status, 0) << result.err;
}

// What the page shows once its script ran, and found everything arrived.
const std::vector<std::string_view> shown = {
    R"(<p id="greeting" class="greeting">Hello from a file tree inside the server!</p>)",
    R"(<span id="stylesheet-check" class="ok">applied</span>)",
    R"(<span id="script-check" class="ok">ran</span>)",
    R"(<span id="image-check" class="ok">loaded</span>)",
    R"(<span id="data-check" class="ok">fetched</span>)",
};

TEST(browser, runs_the_script_which_shows_the_fetched_greeting) {
  SKIP_WITHOUT_CHROMIUM();
  builtin_tree::testing::run_result r;
  ASSERT_NO_FATAL_FAILURE(load_page({"--dump-dom"}, r));
  for (const std::string_view text : shown) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\nin the page:\n" << r.out;
  }
}

// The Accept-Encoding field of Chromium's request for a page on
// http://127.0.0.1, as a stand-in server of the test's own received it, once
// Chromium has loaded the page and ended. The request is told from the
// others by its line: Chromium asks for the favicon too, and the connection
// it opens first may be one that it closes unused.
void chromium_accept_encoding(std::string& accept_encoding) {
  recording_server stand_in;
  ASSERT_NE(stand_in.port(), 0);
  const profile_dir profile;
  ASSERT_FALSE(profile.path().empty());
  std::vector<std::string> argv = chromium(profile);
  argv.insert(argv.end(),
              {"--dump-dom", "http://127.0.0.1:" + std::to_string(stand_in.port()) + "/"});
  const builtin_tree::testing::run_result browser = run(argv, bounded());
  const std::vector<std::string> heads = stand_in.stop();
  ASSERT_FALSE(browser.timed_out) << browser.err;
  ASSERT_EQ(browser.exit_status, 0) << browser.err;
  const auto page = std::ranges::find_if(
      heads, [](const std::string& head) { return head.starts_with("GET / HTTP/1.1\r\n"); });
  std::string received;
  for (const std::string& head : heads) received += head + "\n";
  ASSERT_TRUE(page != heads.end()) << "no request for the page among Chromium's:\n" << received;
  const std::optional<std::string> field = head_field(*page, "Accept-Encoding");
  ASSERT_TRUE(field) << "Chromium sent no Accept-Encoding:\n" << *page;
  accept_encoding = *field;
}

// The page laid in with its brotli forms alone, and with its gzip forms
// alone: Chromium, which asks for both (and zstd), gets the one each
// server has of every file that compresses, decodes it and shows the page
// as from the file itself.
TEST(browser, loads_the_page_through_br_and_through_gzip) {
  SKIP_WITHOUT_CHROMIUM();
  if (const std::string missing = builtin_tree::testing::missing_encodings({"br", "gzip"});
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  std::string accept_encoding;
  ASSERT_NO_FATAL_FAILURE(chromium_accept_encoding(accept_encoding));
  std::cout << "Chromium's Accept-Encoding on http://127.0.0.1: " << accept_encoding << '\n';
  for (const auto& [encoding, program] : std::vector<std::pair<std::string, std::string>>{
           {"br", SERVE_PAGE_BR_PROGRAM}, {"gzip", SERVE_PAGE_GZIP_PROGRAM}}) {
    SCOPED_TRACE(encoding);
    running_server server(program);
    ASSERT_NE(server.port(), 0) << "the server's first line: " << server.first_line();
    for (const char* path : {"/", "/css/site.css", "/js/app.js", "/img/logo.svg"}) {
      raw_connection c(server.port());
      ASSERT_TRUE(c.send("GET " + std::string(path) +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: " + accept_encoding +
                         "\r\n\r\n"));
      const std::optional<raw_response> r = c.read_response();
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->field("Content-Encoding"), encoding) << path;
    }
    builtin_tree::testing::run_result r;
    ASSERT_NO_FATAL_FAILURE(load_page({"--dump-dom"}, r, program));
    for (const std::string_view text : shown) {
      EXPECT_NE(r.out.find(text), std::string::npos) << text << "\nin the page:\n" << r.out;
    }
  }
}

std::uint32_t big_endian_32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char c : bytes.substr(0, 4)) value = value << 8U | static_cast<unsigned char>(c);
  return value;
}

TEST(browser, renders_the_page_into_a_screenshot) {
  SKIP_WITHOUT_CHROMIUM();
  std::error_code ec;
  std::filesystem::remove(SERVE_SCREENSHOT, ec);
  builtin_tree::testing::run_result r;
  ASSERT_NO_FATAL_FAILURE(load_page(
      {"--hide-scrollbars", "--window-size=800,600", "--screenshot=" SERVE_SCREENSHOT}, r));

  // A PNG of the window's size: the signature, then the IHDR chunk's width
  // and height.
  std::ifstream in(SERVE_SCREENSHOT, std::ios::binary);
  const std::string png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GE(png.size(), 24U) << SERVE_SCREENSHOT;
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian_32(png.substr(16)), 800U);
  EXPECT_EQ(big_endian_32(png.substr(20)), 600U);
  std::cout << "The page's screenshot: " << SERVE_SCREENSHOT << '\n';
}

}  // namespace
