// A built server, started with `options` on a free port for one test and
// stopped with it: by default the one of the page.
#ifndef EXAMPLES_SERVE_TESTS_RUNNING_SERVER_HPP
#define EXAMPLES_SERVE_TESTS_RUNNING_SERVER_HPP

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process.hpp"

class running_server {
 public:
  explicit running_server(const std::string& program = SERVE_PROGRAM,
                          std::vector<std::string> options = {})
      : process_(with_port(program, std::move(options))) {
    using namespace std::chrono_literals;
    first_line_ = process_.read_line(10s).value_or("");
    constexpr std::string_view head = "listening on http://127.0.0.1:";
    const std::string_view line = first_line_;
    if (line.starts_with(head) && line.ends_with('/')) {
      const std::string_view digits = line.substr(head.size(), line.size() - head.size() - 1);
      int port = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      if (ec == std::errc() && end == digits.data() + digits.size()) port_ = port;
    }
  }

  // What it printed first; empty when no whole line came in time.
  [[nodiscard]] const std::string& first_line() const { return first_line_; }
  // The port from that line; 0 when the line is not the one expected.
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
  }
  [[nodiscard]] builtin_tree::testing::background_process& process() { return process_; }

 private:
  static std::vector<std::string> with_port(const std::string& program,
                                            std::vector<std::string> options) {
    options.insert(options.begin(), program);
    options.emplace_back("0");
    return options;
  }

  builtin_tree::testing::background_process process_;
  std::string first_line_;
  int port_ = 0;
};

#endif  // EXAMPLES_SERVE_TESTS_RUNNING_SERVER_HPP
