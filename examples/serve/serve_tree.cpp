/*
 * Turns a request's method, target and conditional fields into a response. serve_tree() tests the
 * method first, then the target's form, escapes and path, and looks in the tree only for a path
 * that passed them all. A file it finds goes to serve_file(), which picks the representation, then
 * tests the preconditions, then the range. A response's body views a string literal or the tree's
 * own bytes, so the tree must outlive the responses made from it.
 */
#include "serve_tree.hpp"

#include <optional>
#include <string>

#include "accept_encoding.hpp"
#include "byte_range.hpp"
#include "content_type.hpp"
#include "etag.hpp"
#include "url.hpp"

namespace serve {

namespace {

constexpr std::string_view plain_text = "text/plain; charset=utf-8";

response not_found() { return {.status = 404, .content_type = plain_text, .body = "not found\n"}; }
response method_not_allowed() {
  return {.status = 405,
          .content_type = plain_text,
          .body = "method not allowed\n",
          .allow = "GET, HEAD"};
}

// Whether an element of the valid tree path `path` begins with ".".
bool has_dot_file(std::string_view path) {
  // A "." counts only at the start of an element: ".git/x" and "a/.env" match, "a.b/c" does not.
  return path.starts_with('.') || path.find("/.") != std::string_view::npos;
}

bool has_forms(const builtin_tree::entry& file) {
  return file.has(builtin_tree::encoding::gzip) || file.has(builtin_tree::encoding::br) ||
         file.has(builtin_tree::encoding::zstd);
}

// A file of a tree, as the representation that the request asks for.
response serve_file(const builtin_tree::entry& file, const request& req) {
  response r;
  // Set before the early returns, so that the 412 and the 304 carry it too.
  r.vary_accept_encoding = has_forms(file);
  const std::optional<builtin_tree::encoding> encoding = choose_encoding(req.accept_encoding, file);
  const builtin_tree::sha256* digest = file.digest();
  std::string_view bytes = file.bytes();
  // The digest, the bytes and the encoding's name change together: the tag, the size and the range
  // below must all describe the same form.
  if (encoding) {
    digest = file.encoded_digest(*encoding);
    bytes = file.encoded(*encoding);
    r.content_encoding = builtin_tree::encoding_name(*encoding);
  }
  // Without a digest there is no tag, and only "*" matches.
  if (digest != nullptr) r.etag = etag(*digest);
  if (!req.if_match.empty() && !matches_strongly(req.if_match, r.etag)) {
    // The body is this text, not the representation.
    r.status = 412;
    // Takes back what was set for the file above; vary_accept_encoding stays, since the choice of
    // form decided the tag compared.
    r.etag = {};
    r.content_encoding = {};
    r.content_type = plain_text;
    r.body = "precondition failed\n";
    return r;
  }
  if (matches_any(req.if_none_match, r.etag)) {
    r.status = 304;
    return r;
  }
  // The length of the whole representation, which a 206 and a 416 both state, not that of the part
  // sent.
  const std::string size = std::to_string(bytes.size());
  r.accept_ranges = true;
  // Ranges are for a GET alone: a HEAD's answer is the whole file's.
  const byte_range range =
      req.method == "GET" && (req.if_range.empty() || if_range_holds(req.if_range, r.etag))
          ? choose_range(req.range, bytes.size())
          : byte_range{};
  switch (range.kind) {
    case byte_range::choice::whole:
      r.status = 200;
      r.content_type = content_type(file.name());
      r.body = bytes;
      break;
    case byte_range::choice::part:
      r.status = 206;
      r.content_type = content_type(file.name());
      r.body = bytes.substr(range.first, range.length);
      // The last position is inclusive, hence the - 1: first 100 and length 50 of 1117 bytes give
      // "bytes 100-149/1117".
      r.content_range = "bytes " + std::to_string(range.first) + '-' +
                        std::to_string(range.first + range.length - 1) + '/' + size;
      break;
    case byte_range::choice::unsatisfiable:
      r.status = 416;
      // The body is this text, not the representation.
      r.content_encoding = {};
      r.content_type = plain_text;
      r.body = "range not satisfiable\n";
      r.content_range = "bytes */" + size;
      break;
  }
  return r;
}

}  // namespace

response refused(int status) {
  switch (status) {
    case 413:
      return {.status = 413, .content_type = plain_text, .body = "content too large\n"};
    case 414:
      return {.status = 414, .content_type = plain_text, .body = "uri too long\n"};
    case 431:
      return {
          .status = 431, .content_type = plain_text, .body = "request header fields too large\n"};
    case 501:
      return {.status = 501, .content_type = plain_text, .body = "not implemented\n"};
    case 505:
      return {.status = 505, .content_type = plain_text, .body = "http version not supported\n"};
    default:
      return {.status = 400, .content_type = plain_text, .body = "bad request\n"};
  }
}

response serve_tree(const builtin_tree::tree& tree, const request& req, const options& opts) {
  if (req.method != "GET" && req.method != "HEAD") return method_not_allowed();
  const std::optional<std::string_view> target = origin_form(req.target);
  if (!target) return refused(400);
  const std::size_t question = target->find('?');
  // The query is cut off before decoding, so an escaped "?" stays in the path: "/a%3Fb?x" has the
  // path "/a?b" and the query "x". Without a "?", `question` is npos and substr() takes the whole
  // target.
  std::string_view escaped_path = target->substr(0, question);
  // An absolute URI's empty path is the root. Else the leading "/" is the
  // target's own, never an escape's.
  if (escaped_path.empty()) escaped_path = "/";
  // Owns the decoded bytes that tree_path views from here on. The checks below run on these, so an
  // escaped ".." is caught like a plain one.
  const std::optional<std::string> path = percent_decode(escaped_path);
  if (!path) return refused(400);

  std::string_view tree_path = ".";
  bool as_directory = true;
  if (*path != "/") {
    tree_path = std::string_view(*path).substr(1);
    as_directory = tree_path.ends_with('/');
    // Drops one "/" only: "/a//" leaves "a/", whose empty last element is refused.
    if (as_directory) tree_path.remove_suffix(1);
    // The root is "/" alone: "/./" is as invalid as "/./a".
    if (tree_path == "." || !builtin_tree::valid_path(tree_path)) return refused(400);
    if (!opts.dot_files && has_dot_file(tree_path)) return not_found();
  }

  const auto [found, err] = tree.find(tree_path);
  if (err) return not_found();
  if (!found->is_dir()) {
    return as_directory ? not_found() : serve_file(*found, req);
  }
  // The root needs its own case, as "./index.html" has a "." element and is no valid path.
  const std::string index =
      tree_path == "." ? std::string("index.html") : std::string(tree_path) + "/index.html";
  const auto [index_found, index_err] = tree.find(index);
  // Tested before the redirect, so "/a" without an index gets its 404 at once, not after a detour
  // to "/a/".
  if (index_err || index_found->is_dir()) return not_found();
  if (!as_directory) {
    // tree_path is decoded, so it is escaped again for the field. A valid path has no empty
    // element, so the location cannot begin with "//", which a client would read as a host.
    std::string location = '/' + percent_encode_path(tree_path) + '/';
    // Tests for the "?" rather than for a query's text, so "/a?" keeps its "?" and goes to "/a/?".
    if (question != std::string_view::npos) {
      location += '?';
      location += escape_query(target->substr(question + 1));
    }
    return {.status = 301, .location = std::move(location)};
  }
  return serve_file(*index_found, req);
}

}  // namespace serve
