// serve [--dot-files] PORT: serves the web page laid in from page/ over HTTP
// on 127.0.0.1, at PORT (0 picks a free one), until stopped. Prints the
// address it listens on first, so that whoever started it knows the port.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string_view>

#include "http_server.hpp"
#include "page_tree.hpp"
#include "serve_tree.hpp"

namespace {

constexpr std::string_view usage =
    "usage: serve [--dot-files] PORT\n"
    "Serves the built-in page on http://127.0.0.1:PORT/; PORT 0 picks a free port.\n"
    "--dot-files serves paths with an element that begins with \".\", which are refused.\n";

// A port number in decimal digits only, up to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned port = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, port);
  if (text.empty() || ec != std::errc() || stop != end || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

}  // namespace

int main(int argc, char** argv) {
  serve::options opts;
  int arg = 1;
  if (arg < argc && std::string_view(argv[arg]) == "--dot-files") {
    opts.dot_files = true;
    ++arg;
  }
  const std::optional<std::uint16_t> port = argc == arg + 1 ? parse_port(argv[arg]) : std::nullopt;
  if (!port) {
    std::cerr << usage;
    return 2;
  }
  const bool served = serve::serve_http(page, opts, *port, [](std::uint16_t bound) {
    std::cout << "listening on http://127.0.0.1:" << bound << "/" << std::endl;
  });
  if (!served) {
    std::cerr << "serve: cannot listen on 127.0.0.1:" << *port << '\n';
    return 1;
  }
  return 0;
}
