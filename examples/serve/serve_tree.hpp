// The answer to a request for a path in a tree, apart from the HTTP library,
// so that the tests may ask for it directly.
#ifndef EXAMPLES_SERVE_SERVE_TREE_HPP
#define EXAMPLES_SERVE_SERVE_TREE_HPP

#include <builtin_tree/tree.hpp>

#include <string>
#include <string_view>

namespace serve {

// What of a request the answer depends on; a field that the request does
// not have is empty. Several fields of one name are one value, joined with
// ", ", as HTTP reads a list.
struct request {
  std::string_view method{};  // "GET", "HEAD", or any other
  std::string_view target{};  // as sent: the path and the query, escapes and all
  std::string_view if_match{};
  std::string_view if_none_match{};
  std::string_view range{};
  std::string_view if_range{};
  std::string_view accept_encoding{};
};

struct options {
  // Whether a path with an element that begins with "." is served, or is
  // refused as if it named nothing (the default): what a site's directory
  // holds under such names (".git", ".env", ".htpasswd") is seldom meant to
  // be served.
  bool dot_files = false;
};

struct response {
  int status = 0;
  std::string_view content_type{};  // empty for a 301 and a 304, which have no body
  // A file's bytes in the tree (or the range of them asked for), or a short
  // message; what a GET sends, which a HEAD leaves out.
  std::string_view body{};
  std::string etag{};           // of a file in a tree laid in with DIGEST SHA256, else empty
  std::string location{};       // where a 301 sends the client
  std::string content_range{};  // of a 206 ("bytes 0-9/1117") or a 416 ("bytes */1117")
  std::string_view allow{};     // the methods that a 405 names
  bool accept_ranges = false;   // a file's 200, 206 or 416, which says ranges are taken
  std::string_view content_encoding{};  // of a compressed form of a file ("br"), else empty
  // Whether the answer depends on Accept-Encoding: for every answer about a
  // file that has compressed forms, so that a cache keeps one per encoding.
  bool vary_accept_encoding = false;
};

// GET and HEAD are answered alike; any other method gets 405, naming them.
//
// The target's path, its query cut off and its percent escapes decoded,
// names the file: "/a/b" is the tree's path "a/b", and so is
// "http://host/a/b", a target in absolute form (origin_form()). "/" is the root
// directory, and a directory is served as its index.html: "/a/" answers with
// "a/index.html", and "/a" redirects (301) to "/a/" with the same query, so
// that the page's relative links resolve inside the directory.
//
// A file is sent as the representation that `accept_encoding` asks for
// (choose_encoding()): the file itself, or a compressed form that its tree
// holds, with its Content-Encoding. Each representation has its own ETag,
// the digest of its own bytes, and ranges count its own bytes.
//
// 200 with the representation's bytes, the file's Content-Type and the
// representation's ETag; 412 when an `if_match` field does not name that
// ETag (matches_strongly()); else 304 when `if_none_match` names it
// (matches_any()); else, for a GET, 206 with the part that a Range field
// asks for, unless an If-Range field names another representation
// (if_range_holds()), and 416 when the range lies past the representation's
// end (choose_range()); a HEAD's Range is not read. 400 for a target that is
// neither "/..." nor an absolute "http" URI, has a malformed escape, or whose path is not a valid
// tree path once decoded:
// an empty, "." or ".." element (so "//a", "/./a", "/a/%2e%2e/b"), or bytes that are not
// well-formed UTF-8. 404 for a valid path that names nothing, a file asked for with a trailing "/",
// a directory without index.html, and a path with a dot-file element unless `options` allows them.
// Never reads anything but `tree`.
[[nodiscard]] response serve_tree(const builtin_tree::tree& tree, const request& req,
                                  const options& opts = {});

// The answer to a request that the HTTP side refused before it could ask
// serve_tree(): 413 (a body too large), 414 (a target too long), 431 (header
// fields too large), 501 (a transfer coding the server does not know), 505
// (an HTTP major version other than 1), or 400 for any other status: one
// that HTTP cannot read.
[[nodiscard]] response refused(int status);

}  // namespace serve

#endif  // EXAMPLES_SERVE_SERVE_TREE_HPP
