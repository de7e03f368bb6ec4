// The HTTP side of the server: connections, bounds on what clients send and
// how long they take, and the responses that serve_tree() gives, sent
// straight from the tree, or from the program's file.
#ifndef EXAMPLES_SERVE_HTTP_SERVER_HPP
#define EXAMPLES_SERVE_HTTP_SERVER_HPP

#include <builtin_tree/tree.hpp>

#include <cstdint>
#include <functional>

#include "serve_tree.hpp"

namespace serve {

// Listens on 127.0.0.1 at `port` (0 picks a free one), calls `listening`
// with the port it listens on, and serves `tree` until the process ends, on
// a thread for each CPU that the process may run on (its affinity, which
// taskset sets). Returns false, at once, when it cannot listen there.
//
// Each thread runs an event loop of its own (event_loop.hpp) over the
// connections it was given, and no connection waits on another, so that
// clients that are slow to send or to read hold off no other. A request must arrive whole within
// 10 s of the connection's last response (or of its start), its body within
// 10 s of a 100 (Continue); a response's bytes must keep moving, each write
// within 30 s; a connection that misses either is closed. A request past
// request_limits is answered with 414, 431 or 413, one whose framing or Host
// HTTP/1.1 refuses, or that HTTP cannot read, with 400, a transfer coding
// the server does not know with 501, an HTTP major version past 1 with 505,
// and the connection is closed. Every response has a Date.
[[nodiscard]] bool serve_http(const builtin_tree::tree& tree, const options& opts,
                              std::uint16_t port,
                              const std::function<void(std::uint16_t)>& listening);

}  // namespace serve

#endif  // EXAMPLES_SERVE_HTTP_SERVER_HPP
