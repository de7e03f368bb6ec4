// A stand-in server on 127.0.0.1, for a browser to load a page from while
// the test reads what the browser asked: it accepts every connection,
// answers each request with an empty page, closing the connection, and
// keeps the request's head. A browser opens connections of its own accord
// (a preconnect, which it may close unused when it flushes its socket pools
// on starting up), so no one connection is known to carry a request.
#ifndef EXAMPLES_SERVE_TESTS_RECORDING_SERVER_HPP
#define EXAMPLES_SERVE_TESTS_RECORDING_SERVER_HPP

#include <array>
#include <string>
#include <thread>
#include <vector>

class recording_server {
 public:
  // Listens on a free port, and serves on a thread of its own.
  recording_server();
  recording_server(const recording_server&) = delete;
  recording_server& operator=(const recording_server&) = delete;
  ~recording_server();

  // The port it listens on; 0 when it could not listen.
  [[nodiscard]] int port() const { return port_; }

  // Stops serving, and closes what is still open; the heads of the requests
  // that came, each up to its blank line, in the order they came whole.
  std::vector<std::string> stop();

 private:
  void serve();

  int listener_ = -1;
  std::array<int, 2> wake_{-1, -1};  // a byte on it ends serve()
  int port_ = 0;
  std::vector<std::string> heads_;
  std::thread thread_;
};

#endif  // EXAMPLES_SERVE_TESTS_RECORDING_SERVER_HPP
