// The answer to a GET or HEAD of a path in a tree, apart from the HTTP
// library, so that the tests may ask for it directly.
#ifndef EXAMPLES_SERVE_SERVE_TREE_HPP
#define EXAMPLES_SERVE_SERVE_TREE_HPP

#include <builtin_tree/tree.hpp>

#include <string>
#include <string_view>

namespace serve {

struct response {
  int status = 0;
  std::string_view content_type;  // empty for a 301 and a 304, which have no body
  std::string_view body;          // a file's bytes in the tree, or a short message
  std::string etag;               // of a file in a tree laid in with DIGEST SHA256, else empty
  std::string location;           // where a 301 sends the client
};

// `path` is the request's path as the HTTP library hands it over: the query
// cut off and percent escapes decoded. `if_none_match` is the If-None-Match
// field's value, several fields joined with commas, empty when there is none.
//
// "/a/b" is the tree's path "a/b". "/" is the root directory, and a
// directory is served as its index.html: "/a/" answers with "a/index.html",
// and "/a" redirects (301) to "/a/", so that the page's relative links
// resolve inside the directory.
//
// 200 with the file's bytes, its Content-Type and its ETag; 304 when
// `if_none_match` names that ETag (matches_any()). 400 for a path that
// does not begin with "/" or whose rest is not a valid tree path: an empty,
// "." or ".." element (so "//a", "/./a", "/a/../b"), or bytes that are not
// well-formed UTF-8. 404 for a valid path that names nothing, a file asked
// for with a trailing "/", and a directory without index.html. Never reads
// anything but `tree`.
[[nodiscard]] response serve_tree(const builtin_tree::tree& tree, std::string_view path,
                                  std::string_view if_none_match);

}  // namespace serve

#endif  // EXAMPLES_SERVE_SERVE_TREE_HPP
