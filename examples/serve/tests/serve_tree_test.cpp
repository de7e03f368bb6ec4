// serve_tree() asked directly, on site/ laid in with digests and without:
// which file or status each path gets, the ETags and the 304s; and the
// content types and If-None-Match lists it relies on.
#include <gtest/gtest.h>
#include <builtin_tree/tree.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "content_type.hpp"
#include "etag.hpp"
#include "serve_tree.hpp"
// index.html, docs/index.html, no_index/notes.txt, odd/index.html/keep.txt
// (an index.html that is a directory) and "café #1%/index.html".
#include "site_tree.hpp"
#include "site_without_digests_tree.hpp"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view html = "text/html; charset=utf-8";

// The ETag that the file at `path` in `site` is served with.
std::string etag_of(std::string_view path) {
  const auto [found, err] = site.find(path);
  EXPECT_FALSE(err) << path;
  if (err || found->digest() == nullptr) return "no digest";
  return '"' + found->digest()->hex() + '"';
}

TEST(serve_tree, serves_files_and_directories_as_their_index) {
  struct case_ {
    std::string_view path;
    std::string_view file;  // whose bytes, type and tag come back
    std::string_view type;
  };
  const std::vector<case_> cases = {
      {"/", "index.html", html},
      {"/index.html", "index.html", html},
      {"/docs/", "docs/index.html", html},
      {"/docs/index.html", "docs/index.html", html},
      {"/no_index/notes.txt", "no_index/notes.txt", "text/plain; charset=utf-8"},
      {"/odd/index.html/keep.txt", "odd/index.html/keep.txt", "text/plain; charset=utf-8"},
      {"/caf\xC3\xA9 #1%/", "caf\xC3\xA9 #1%/index.html", html},
  };
  for (const case_& c : cases) {
    const serve::response r = serve::serve_tree(site, c.path, "");
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.body, site.read_file(c.file).bytes) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_EQ(r.etag, etag_of(c.file)) << c.path;
    EXPECT_EQ(r.location, "") << c.path;
  }
}

TEST(serve_tree, directory_without_trailing_slash_redirects_to_it) {
  struct case_ {
    std::string_view path;
    std::string_view location;
  };
  const std::vector<case_> cases = {
      {"/docs", "/docs/"},
      // Percent-encoded: a Location field holds no raw space, '#', '%' or
      // non-ASCII byte.
      {"/caf\xC3\xA9 #1%", "/caf%C3%A9%20%231%25/"},
  };
  for (const case_& c : cases) {
    const serve::response r = serve::serve_tree(site, c.path, "");
    EXPECT_EQ(r.status, 301) << c.path;
    EXPECT_EQ(r.location, c.location) << c.path;
    EXPECT_EQ(r.body, "") << c.path;
    EXPECT_EQ(r.content_type, "") << c.path;
  }
}

// `path` gets `status` with the plain text `body`, and nothing of a file.
void expect_refused(std::string_view path, int status, std::string_view body) {
  const serve::response r = serve::serve_tree(site, path, "*");
  EXPECT_EQ(r.status, status) << path;
  EXPECT_EQ(r.body, body) << path;
  EXPECT_EQ(r.content_type, "text/plain; charset=utf-8") << path;
  EXPECT_EQ(r.etag, "") << path;
  EXPECT_EQ(r.location, "") << path;
}

TEST(serve_tree, path_that_is_no_tree_path_is_a_bad_request) {
  const std::vector<std::string_view> paths = {
      ""sv,
      "index.html"sv,  // not from the root
      "*"sv,
      "http://127.0.0.1/index.html"sv,
      "//"sv,
      "//index.html"sv,
      "///"sv,
      "/docs//index.html"sv,
      "/."sv,
      "/./"sv,
      "/./index.html"sv,
      "/docs/./index.html"sv,
      "/docs/."sv,
      "/.."sv,
      "/../"sv,
      "/../index.html"sv,
      "/docs/../index.html"sv,
      "/docs/.."sv,
      "/docs/../../etc/passwd"sv,
      "/index.html//"sv,
      "/\xFF"sv,
      "/docs/\xC0\xAE\xC0\xAE/index.html"sv,  // ".." in overlong UTF-8
      "/\xED\xA0\x80"sv,                      // a surrogate
      "/caf\xC3"sv,                           // cut short
  };
  for (const std::string_view path : paths) expect_refused(path, 400, "bad request\n");
}

TEST(serve_tree, valid_path_that_names_no_file_to_serve_is_not_found) {
  const std::vector<std::string_view> paths = {
      "/missing"sv,
      "/docs/missing.html"sv,
      "/Index.html"sv,
      "/index.html/"sv,  // a file asked for as a directory
      "/index.html/x"sv,
      "/no_index"sv,  // a directory without index.html, with or without "/"
      "/no_index/"sv,
      "/odd"sv,  // whose index.html is a directory
      "/odd/"sv,
      "/odd/index.html"sv,
      "/a\\b"sv,
      "/..\\index.html"sv,
      "/\0"sv,
      "/index.html\0.png"sv,
      "/index.html\r\nSet-Cookie: x=1"sv,
      "/%2e%2e/index.html"sv,  // escapes are decoded before: this is a name
  };
  for (const std::string_view path : paths) expect_refused(path, 404, "not found\n");
}

TEST(serve_tree, if_none_match_naming_the_etag_gives_304) {
  for (const std::string_view path : {"/"sv, "/docs/"sv, "/no_index/notes.txt"sv}) {
    const std::string tag = serve::serve_tree(site, path, "").etag;
    ASSERT_EQ(tag.size(), 66U) << path;
    const std::vector<std::string> fields = {tag, "W/" + tag,  "\"other\", " + tag,
                                             "*", "\"other\"", tag + "x"};
    for (const std::string& field : fields) {
      const bool matches = field != "\"other\"" && field != tag + "x";
      const serve::response r = serve::serve_tree(site, path, field);
      EXPECT_EQ(r.status, matches ? 304 : 200) << path << " If-None-Match: " << field;
      EXPECT_EQ(r.etag, tag) << path << " If-None-Match: " << field;
      EXPECT_EQ(r.body.empty(), matches) << path << " If-None-Match: " << field;
      EXPECT_EQ(r.content_type.empty(), matches) << path << " If-None-Match: " << field;
    }
  }
  // The index's tag, not the directory's or another file's.
  EXPECT_EQ(serve::serve_tree(site, "/docs/", etag_of("index.html")).status, 200);
  EXPECT_EQ(serve::serve_tree(site, "/docs/", etag_of("docs/index.html")).status, 304);
}

TEST(serve_tree, without_digests_serves_no_etag_and_only_star_matches) {
  const serve::response r = serve::serve_tree(site_without_digests, "/docs/", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, site_without_digests.read_file("docs/index.html").bytes);
  EXPECT_EQ(r.etag, "");
  // "*" matches any file there is; a tag, even the right one, no tagless file.
  EXPECT_EQ(serve::serve_tree(site_without_digests, "/docs/", "*").status, 304);
  EXPECT_EQ(serve::serve_tree(site_without_digests, "/docs/", etag_of("docs/index.html")).status,
            200);
  EXPECT_EQ(serve::serve_tree(site_without_digests, "/docs/", "\"\"").status, 200);
}

TEST(content_type, follows_the_extension_in_any_case) {
  struct case_ {
    std::string_view name;
    std::string_view type;
  };
  const std::vector<case_> cases = {
      {"index.html", "text/html; charset=utf-8"},
      {"old.htm", "text/html; charset=utf-8"},
      {"site.css", "text/css; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"module.mjs", "text/javascript; charset=utf-8"},
      {"greeting.json", "application/json"},
      {"logo.svg", "image/svg+xml"},
      {"photo.png", "image/png"},
      {"photo.jpg", "image/jpeg"},
      {"photo.jpeg", "image/jpeg"},
      {"anim.gif", "image/gif"},
      {"photo.webp", "image/webp"},
      {"favicon.ico", "image/x-icon"},
      {"notes.txt", "text/plain; charset=utf-8"},
      {"module.wasm", "application/wasm"},
      {"font.woff2", "font/woff2"},
      {"LOGO.PNG", "image/png"},
      {"Index.Html", "text/html; charset=utf-8"},
      {"archive.tar.gz", "application/octet-stream"},
      {"notes.txt.bak", "application/octet-stream"},
      {"page.html~", "application/octet-stream"},
      {"font.woff", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"html", "application/octet-stream"},
      {"file.", "application/octet-stream"},
      {"", "application/octet-stream"},
      {".html", "text/html; charset=utf-8"},
  };
  for (const case_& c : cases) EXPECT_EQ(serve::content_type(c.name), c.type) << c.name;
}

TEST(matches_any, reads_if_none_match_as_a_list_of_tags) {
  constexpr std::string_view tag = "\"abc\"";
  struct case_ {
    std::string_view field;
    bool matches;
  };
  const std::vector<case_> cases = {
      {"", false},
      {" ", false},
      {"*", true},
      {"\"abc\"", true},
      {"W/\"abc\"", true},  // the weak comparison of If-None-Match
      {"w/\"abc\"", false},
      {"\"abd\"", false},
      {"\"ab\"", false},
      {"\"abcd\"", false},
      {"\"xabc\"", false},
      {"abc", false},
      {"\"x\", \"abc\"", true},
      {"\"x\",\"abc\"", true},
      {" ,\t,\"abc\" , ", true},
      {"\"a,b\", \"abc\"", true},
      {"\"abc, \"x\"", false},  // a comma in a tag does not end it
      {"\"x\", W/\"abc\"", true},
      {"\"x\", *", true},
      {"\"x\"", false},
      {"\"abc", false},
      {"\"abc\"y", false},
      {"\"x\"y, \"abc\"", false},  // malformed from there on
      {"x, \"abc\"", false},
  };
  for (const case_& c : cases) {
    EXPECT_EQ(serve::matches_any(c.field, tag), c.matches) << "If-None-Match: " << c.field;
  }
}

}  // namespace
