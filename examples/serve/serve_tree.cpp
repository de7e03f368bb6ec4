#include "serve_tree.hpp"

#include <string>

#include "content_type.hpp"
#include "etag.hpp"

namespace serve {

namespace {

constexpr std::string_view plain_text = "text/plain; charset=utf-8";

response bad_request() { return {400, plain_text, "bad request\n", {}, {}}; }
response not_found() { return {404, plain_text, "not found\n", {}, {}}; }

// `path` percent-encoded for a Location field: every byte but the
// characters a URL path holds as they are.
std::string url_path(std::string_view path) {
  constexpr std::string_view as_is =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/";
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    if (as_is.find(c) != std::string_view::npos) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += hex[byte >> 4U];
      out += hex[byte & 15U];
    }
  }
  return out;
}

// A file that `tree` holds at `path`.
response serve_file(const builtin_tree::tree& tree, const builtin_tree::entry& file,
                    std::string_view path, std::string_view if_none_match) {
  response r;
  // Without a digest there is no tag, and only "*" matches.
  if (const builtin_tree::sha256* digest = file.digest()) r.etag = etag(*digest);
  if (matches_any(if_none_match, r.etag)) {
    r.status = 304;
    return r;
  }
  r.status = 200;
  r.content_type = content_type(file.name());
  r.body = tree.read_file(path).bytes;
  return r;
}

}  // namespace

response serve_tree(const builtin_tree::tree& tree, std::string_view path,
                    std::string_view if_none_match) {
  if (!path.starts_with('/')) return bad_request();
  std::string_view tree_path = ".";
  bool as_directory = true;
  if (path != "/") {
    tree_path = path.substr(1);
    as_directory = tree_path.ends_with('/');
    if (as_directory) tree_path.remove_suffix(1);
    // The root is "/" alone: "/./" is as invalid as "/./a".
    if (tree_path == "." || !builtin_tree::valid_path(tree_path)) return bad_request();
  }

  const auto [found, err] = tree.find(tree_path);
  if (err) return not_found();
  if (!found->is_dir()) {
    return as_directory ? not_found() : serve_file(tree, *found, tree_path, if_none_match);
  }
  const std::string index =
      tree_path == "." ? std::string("index.html") : std::string(tree_path) + "/index.html";
  const auto [index_found, index_err] = tree.find(index);
  if (index_err || index_found->is_dir()) return not_found();
  if (!as_directory) return {301, {}, {}, {}, '/' + url_path(tree_path) + '/'};
  return serve_file(tree, *index_found, index, if_none_match);
}

}  // namespace serve
