// serve PORT: serves the web page laid in from page/ over HTTP on 127.0.0.1,
// at PORT (0 picks a free one), until stopped. Prints the address it listens
// on first, so that whoever started it knows the port.
#include <httplib.h>
#include <sys/socket.h>

#include <charconv>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "page_tree.hpp"
#include "serve_tree.hpp"

namespace {

constexpr std::string_view usage =
    "usage: serve PORT\n"
    "Serves the built-in page on http://127.0.0.1:PORT/; PORT 0 picks a free port.\n";

// A port number in decimal digits only, up to 65535.
std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, port);
  if (text.empty() || ec != std::errc() || stop != end || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// Every If-None-Match field of the request as one list, as HTTP reads them.
std::string if_none_match(const httplib::Request& req) {
  std::string list;
  const std::size_t count = req.get_header_value_count("If-None-Match");
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) list += ", ";
    list += req.get_header_value("If-None-Match", i);
  }
  return list;
}

void answer(const httplib::Request& req, httplib::Response& res) {
  const serve::response r = serve::serve_tree(page, req.path, if_none_match(req));
  res.status = r.status;
  if (!r.etag.empty()) {
    res.set_header("ETag", r.etag);
    // A browser may keep the file, but asks again with If-None-Match before
    // each use: a 304 while it is unchanged.
    res.set_header("Cache-Control", "no-cache");
  }
  if (!r.location.empty()) res.set_header("Location", r.location);
  if (!r.content_type.empty()) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(r.body.data(), r.body.size(), std::string(r.content_type));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> port = argc == 2 ? parse_port(argv[1]) : std::nullopt;
  if (!port) {
    std::cerr << usage;
    return 2;
  }

  httplib::Server server;
  // Every path, including those that are not one ("*", "http://host/a"),
  // which serve_tree() answers with 400, and those with a line feed, which
  // "." would not match. httplib answers HEAD with the same handler, and
  // leaves the body out.
  server.Get(R"([\s\S]*)", answer);
  // SO_REUSEADDR alone: a restarted server takes its port back at once, and
  // a second server is refused a port in use, which httplib's default,
  // SO_REUSEPORT, would let the two share.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    static_cast<void>(::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)));
  });
  int bound = *port;
  if (*port == 0) {
    bound = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", *port)) {
    bound = -1;
  }
  if (bound < 0) {
    std::cerr << "serve: cannot listen on 127.0.0.1:" << *port << '\n';
    return 1;
  }
  std::cout << "listening on http://127.0.0.1:" << bound << "/" << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
