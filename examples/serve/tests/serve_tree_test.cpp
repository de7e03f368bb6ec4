// serve_tree() asked directly, on site/ laid in with digests and without:
// which file or status each target gets, the ETags and the 304s, ranges,
// methods and dot-files; and the content types and If-None-Match lists it
// relies on.
#include <gtest/gtest.h>
#include <builtin_tree/tree.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content_type.hpp"
#include "etag.hpp"
#include "serve_tree.hpp"
#include "url.hpp"
// index.html, docs/index.html, no_index/notes.txt, odd/index.html/keep.txt
// (an index.html that is a directory), "café #1%/index.html", and the
// dot-files .env, .private/notes.txt and docs/.draft.html.
#include "site_tree.hpp"
#include "site_without_digests_tree.hpp"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view html = "text/html; charset=utf-8";

// A GET of `target` with these fields.
serve::response get(const builtin_tree::tree& tree, std::string_view target,
                    std::string_view if_none_match = "") {
  // An empty `if_none_match` stands for a request without that field, so callers that leave it out
  // get an unconditional GET.
  return serve::serve_tree(tree,
                           {.method = "GET", .target = target, .if_none_match = if_none_match});
}

// The ETag that the file at `path` in `site` is served with.
std::string etag_of(std::string_view path) {
  const auto [found, err] = site.find(path);
  EXPECT_FALSE(err) << path;
  // EXPECT_FALSE above records a failure but does not return, so the error is tested again before
  // `found` is used. The text returned here has no quotes and so equals no ETag in quotes: a file
  // without a digest makes the caller's comparison fail too.
  if (err || found->digest() == nullptr) return "no digest";
  // An entity tag includes its double quotes, so they are part of the value compared, not
  // decoration.
  return '"' + found->digest()->hex() + '"';
}

TEST(serve_tree, serves_files_and_directories_as_their_index) {
  struct case_ {
    std::string_view path;
    std::string_view file;  // whose bytes, type and tag come back
    std::string_view type;
  };
  // Escapes and raw UTF-8 bytes name the same file: "%C3%A9" and the bytes C3 A9 are both "é",
  // while "%23" and "%25" must be escaped to give '#' and '%' in a name. "%64ocs" decodes to
  // "docs". The malformed "%zz" does no harm in a query, though in a path it gives 400.
  const std::vector<case_> cases = {
      {"/", "index.html", html},
      {"/index.html", "index.html", html},
      {"/docs/", "docs/index.html", html},
      {"/docs/index.html", "docs/index.html", html},
      {"/no_index/notes.txt", "no_index/notes.txt", "text/plain; charset=utf-8"},
      {"/odd/index.html/keep.txt", "odd/index.html/keep.txt", "text/plain; charset=utf-8"},
      {"/caf%C3%A9%20%231%25/", "caf\xC3\xA9 #1%/index.html", html},
      {"/caf\xC3\xA9 %231%25/", "caf\xC3\xA9 #1%/index.html", html},
      {"/%64ocs/%69ndex.html", "docs/index.html", html},
      {"/index.html?a=1&b=%zz", "index.html", html},  // the query is not read
  };
  for (const case_& c : cases) {
    const serve::response r = get(site, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.body, site.read_file(c.file).bytes) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    // Compared with the tag of the file behind the target, so "/docs/" must carry the tag of
    // docs/index.html.
    EXPECT_EQ(r.etag, etag_of(c.file)) << c.path;
    EXPECT_EQ(r.location, "") << c.path;
    EXPECT_TRUE(r.accept_ranges) << c.path;
    EXPECT_EQ(r.content_range, "") << c.path;
  }
}

TEST(serve_tree, directory_without_trailing_slash_redirects_to_it_with_its_query) {
  struct case_ {
    std::string_view path;
    std::string_view location;
  };
  // The slash goes in before the first "?", and what follows is carried over: in
  // "/docs?a=1&b=%2F?c" the second "?" stays and "%2F" is not decoded. A lone "?" is kept as well,
  // so "/docs?" becomes "/docs/?".
  const std::vector<case_> cases = {
      {"/docs", "/docs/"},
      // Percent-encoded: a Location field holds no raw space, '#', '%' or
      // non-ASCII byte.
      {"/caf%C3%A9%20%231%25", "/caf%C3%A9%20%231%25/"},
      {"/docs?", "/docs/?"},
      {"/docs?a=1&b=%2F?c", "/docs/?a=1&b=%2F?c"},
      // What a query may not hold as it is, escaped.
      {"/docs?q=\"<\xC3\xA9>\" x", "/docs/?q=%22%3C%C3%A9%3E%22%20x"},
  };
  for (const case_& c : cases) {
    const serve::response r = get(site, c.path);
    EXPECT_EQ(r.status, 301) << c.path;
    EXPECT_EQ(r.location, c.location) << c.path;
    // A redirect carries no body and so no content type, unlike the refusals, which send a short
    // plain text.
    EXPECT_EQ(r.body, "") << c.path;
    EXPECT_EQ(r.content_type, "") << c.path;
  }
}

// An absolute URI, as a proxy sends it, names what its path and query do.
TEST(serve_tree, absolute_form_is_served_as_its_path_and_query) {
  struct case_ {
    std::string_view target;
    int status;
    std::string_view file;      // for a 200
    std::string_view location;  // for a 301
  };
  const std::vector<case_> cases = {
      {"http://127.0.0.1/index.html", 200, "index.html", ""},
      {"HTTPS://example.com:8080/docs/", 200, "docs/index.html", ""},
      {"http://[::1]:80/docs/index.html", 200, "docs/index.html", ""},
      {"http://example.com", 200, "index.html", ""},  // an empty path is the root
      {"http://example.com?a=1", 200, "index.html", ""},
      {"http://x/docs?a=%2F", 301, "", "/docs/?a=%2F"},
      {"http://x/missing", 404, "", ""},
  };
  for (const case_& c : cases) {
    const serve::response r = get(site, c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.location, c.location) << c.target;
    // Rows with another status leave `file` empty, so there is nothing to look up for them.
    if (c.status == 200) {
      EXPECT_EQ(r.body, site.read_file(c.file).bytes) << c.target;
      EXPECT_EQ(r.etag, etag_of(c.file)) << c.target;
    }
  }
}

// `path` gets `status` with the plain text `body`, and nothing of a file.
void expect_refused(std::string_view path, int status, std::string_view body) {
  // Sent with If-None-Match "*", which matches whatever file there is: were the condition read
  // before the path was settled, the answer could be a 304 instead of the refusal.
  const serve::response r = get(site, path, "*");
  EXPECT_EQ(r.status, status) << path;
  EXPECT_EQ(r.body, body) << path;
  EXPECT_EQ(r.content_type, "text/plain; charset=utf-8") << path;
  EXPECT_EQ(r.etag, "") << path;
  EXPECT_EQ(r.location, "") << path;
}

TEST(serve_tree, path_that_is_no_tree_path_is_a_bad_request) {
  // The path is decoded once and then checked: "/docs%2F..%2Findex.html" becomes
  // "/docs/../index.html" and is refused for its "..", and "/%2F" becomes "//". In "/%%32%65" the
  // first "%" has no two hex digits after it, so the target is malformed; a lenient decoder would
  // make "%2e" of it, one more decoding away from ".".
  const std::vector<std::string_view> paths = {
      ""sv,
      "index.html"sv,  // not from the root
      "*"sv,
      "http://"sv,  // absolute URIs without a host, with a user, or not "http"
      "http:///index.html"sv,
      "http://:80/index.html"sv,
      "http://user@127.0.0.1/index.html"sv,
      "http://127.0.0.1:x/index.html"sv,
      "http://a b/index.html"sv,
      "ftp://127.0.0.1/index.html"sv,
      "http:/index.html"sv,
      "http://127.0.0.1/../index.html"sv,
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
      "/%2e%2e/index.html"sv,                 // escapes are decoded first
      "/docs/%2E%2E/index.html"sv,
      "/docs%2F..%2Findex.html"sv,
      "/%2F"sv,
      "/%2e"sv,
      "/%ff"sv,
      "/%"sv,  // malformed escapes
      "/%2"sv,
      "/%zz"sv,
      "/%u002e%u002e/index.html"sv,
      "/%%32%65"sv,
      "/index.html%"sv,
      "%2Findex.html"sv,  // the leading "/" is the target's own
  };
  for (const std::string_view path : paths) expect_refused(path, 400, "bad request\n");
}

TEST(serve_tree, valid_path_that_names_no_file_to_serve_is_not_found) {
  // The sv suffix matters for the entries with a NUL: it keeps the literal's full length, where a
  // conversion from a plain C string would stop at the NUL and turn "/\0" into "/", which is
  // served. "/index.html%2F" decodes to a file with a slash after it, and "/%2eenv" to "/.env". A
  // backslash is an ordinary byte of a name here, not a separator, so "/..\index.html" holds no
  // ".." segment and is merely missing.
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
      "/index.html%00"sv,
      "/index.html%2F"sv,
      "/.env"sv,  // dot-files, unless asked for
      "/.private/notes.txt"sv,
      "/.private/"sv,
      "/docs/.draft.html"sv,
      "/%2eenv"sv,
  };
  // Dot-files get the same status and text as missing files, so the answer does not tell that they
  // exist.
  for (const std::string_view path : paths) expect_refused(path, 404, "not found\n");
}

TEST(serve_tree, if_none_match_naming_the_etag_gives_304) {
  // One file reached through the root, one through a directory, and one by its own name.
  for (const std::string_view path : {"/"sv, "/docs/"sv, "/no_index/notes.txt"sv}) {
    const std::string tag = get(site, path).etag;
    // 64 hex digits and two quotes. It is an ASSERT because the fields below are built from this
    // tag, and an empty one would make them test something else.
    ASSERT_EQ(tag.size(), 66U) << path;
    const std::vector<std::string> fields = {tag, "W/" + tag,  "\"other\", " + tag,
                                             "*", "\"other\"", tag + "x"};
    for (const std::string& field : fields) {
      // Just these two fields must miss: another tag, and the right tag with a stray byte after
      // its closing quote, which makes the field malformed.
      const bool matches = field != "\"other\"" && field != tag + "x";
      const serve::response r = get(site, path, field);
      EXPECT_EQ(r.status, matches ? 304 : 200) << path << " If-None-Match: " << field;
      // The tag comes with the 304 as well as with the 200, while body and type come with the 200
      // alone.
      EXPECT_EQ(r.etag, tag) << path << " If-None-Match: " << field;
      EXPECT_EQ(r.body.empty(), matches) << path << " If-None-Match: " << field;
      EXPECT_EQ(r.content_type.empty(), matches) << path << " If-None-Match: " << field;
    }
  }
  // The index's tag, not the directory's or another file's.
  EXPECT_EQ(get(site, "/docs/", etag_of("index.html")).status, 200);
  // The same request with the index's own tag, so that the 200 above is down to the tag and not to
  // the path.
  EXPECT_EQ(get(site, "/docs/", etag_of("docs/index.html")).status, 304);
}

TEST(serve_tree, without_digests_serves_no_etag_and_only_star_matches) {
  const serve::response r = get(site_without_digests, "/docs/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, site_without_digests.read_file("docs/index.html").bytes);
  EXPECT_EQ(r.etag, "");
  // "*" matches any file there is; a tag, even the right one, no tagless file.
  EXPECT_EQ(get(site_without_digests, "/docs/", "*").status, 304);
  // etag_of() reads `site`, the tree with digests, so this is the tag the file would have had if
  // digests had been kept.
  EXPECT_EQ(get(site_without_digests, "/docs/", etag_of("docs/index.html")).status, 200);
  // A file without a tag has an empty `etag`; the quoted empty tag must not be taken for it.
  EXPECT_EQ(get(site_without_digests, "/docs/", "\"\"").status, 200);
}

// If-Match compares strongly, before If-None-Match and any range: a
// request for a representation that the client does not hold fails.
TEST(serve_tree, if_match_naming_no_tag_of_the_file_gives_412) {
  const std::string tag = etag_of("docs/index.html");
  // A well-formed tag that belongs to another file of the tree, so its row fails on the comparison
  // and not on the syntax.
  const std::string other = etag_of("index.html");
  struct case_ {
    std::string if_match;
    std::string_view if_none_match;
    std::string_view range;
    int status;
  };
  // The rows with two fields show the order. With the right If-Match, If-None-Match "*" goes on to
  // give 304; with a wrong one the same "*" is not reached and the answer is 412. The range rows
  // do likewise: 206 once If-Match holds, 412 when it does not.
  const std::vector<case_> cases = {
      {tag, "", "", 200},
      {"*", "", "", 200},
      {"\"other\", " + tag, "", "", 200},
      {"\"other\"", "", "", 412},
      {other, "", "", 412},
      {"W/" + tag, "", "", 412},  // a weak tag never matches strongly
      {tag + "x", "", "", 412},
      {"x", "", "", 412},
      {tag, "*", "", 304},
      {"\"other\"", "*", "", 412},
      {tag, "", "bytes=0-1", 206},
      {"\"other\"", "", "bytes=0-1", 412},
  };
  for (const case_& c : cases) {
    // Names all three fields in a failure's message, since rows differ in any of them.
    const std::string shown = "If-Match: " + c.if_match +
                              "; If-None-Match: " + std::string(c.if_none_match) +
                              "; Range: " + std::string(c.range);
    const serve::response r = serve::serve_tree(site, {.method = "GET",
                                                       .target = "/docs/",
                                                       .if_match = c.if_match,
                                                       .if_none_match = c.if_none_match,
                                                       .range = c.range});
    EXPECT_EQ(r.status, c.status) << shown;
    if (c.status == 412) {
      EXPECT_EQ(r.body, "precondition failed\n") << shown;
      EXPECT_EQ(r.content_type, "text/plain; charset=utf-8") << shown;
      // A 412 does not give away the current tag, nor does it say anything of a range.
      EXPECT_EQ(r.etag, "") << shown;
      EXPECT_EQ(r.content_range, "") << shown;
    }
  }
  // Without a digest only "*" matches.
  const auto without = [](std::string_view if_match) {
    return serve::serve_tree(site_without_digests,
                             {.method = "GET", .target = "/docs/", .if_match = if_match})
        .status;
  };
  EXPECT_EQ(without("*"), 200);
  // The right tag for the same file in `site`, but this tree has nothing to compare it with, so
  // the precondition cannot hold.
  EXPECT_EQ(without(tag), 412);
  EXPECT_EQ(without("\"\""), 412);
}

TEST(serve_tree, methods_other_than_get_and_head_are_not_allowed) {
  // A HEAD is answered as a GET would be, body included, so whoever writes the response can still
  // take the length from it.
  const serve::response head = serve::serve_tree(site, {.method = "HEAD", .target = "/"});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, site.read_file("index.html").bytes);  // which the HTTP side leaves out
  // Method names are case-sensitive, so "get" is refused like the unknown "BREW" and the empty
  // name.
  for (const std::string_view method : {"POST"sv, "PUT"sv, "DELETE"sv, "OPTIONS"sv, "PATCH"sv,
                                        "TRACE"sv, "CONNECT"sv, "get"sv, "BREW"sv, ""sv}) {
    // Whatever the target: the method is what is refused.
    for (const std::string_view target : {"/"sv, "/missing"sv, "//"sv, "*"sv}) {
      // As GETs these targets would give 200, 404, 400 and 400; a 405 for each shows that the
      // method is checked before the target.
      const serve::response r = serve::serve_tree(site, {.method = method, .target = target});
      EXPECT_EQ(r.status, 405) << method << ' ' << target;
      // A 405 has to list the methods that are allowed, which is what this field is for.
      EXPECT_EQ(r.allow, "GET, HEAD") << method << ' ' << target;
      EXPECT_EQ(r.body, "method not allowed\n") << method << ' ' << target;
      EXPECT_EQ(r.etag, "") << method << ' ' << target;
    }
  }
}

TEST(serve_tree, dot_files_are_served_when_asked_for) {
  // The option is off by default: the same three files give 404 in the test above that passes no
  // options.
  const serve::options dot_files{.dot_files = true};
  // A dot-file at the root, a plain file in a dot-directory, and a dot-file in a plain directory:
  // the rule applies to every segment of a path, not just to its last.
  for (const std::string_view file : {".env"sv, ".private/notes.txt"sv, "docs/.draft.html"sv}) {
    const std::string target = '/' + std::string(file);
    const serve::response r =
        serve::serve_tree(site, {.method = "GET", .target = target}, dot_files);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, site.read_file(file).bytes) << target;
  }
  // Still only valid paths.
  EXPECT_EQ(serve::serve_tree(site, {.method = "GET", .target = "/../.env"}, dot_files).status,
            400);
}

// A GET of index.html (40 bytes) with a Range field and an If-Range field.
serve::response get_range(std::string_view range, std::string_view if_range = "") {
  // An empty `if_range` stands for a request without the field, in which case the range applies
  // unconditionally.
  return serve::serve_tree(
      site, {.method = "GET", .target = "/index.html", .range = range, .if_range = if_range});
}

TEST(serve_tree, range_gets_206_with_the_part_and_where_it_lies) {
  const std::string_view file = site.read_file("index.html").bytes;
  // The rows' offsets are written for 40 bytes, the last at 39; if the page changes size, this
  // fails first and says why.
  ASSERT_EQ(file.size(), 40U);
  struct case_ {
    std::string_view range;
    std::uint64_t first;
    std::uint64_t length;
  };
  // An end past the file is cut to 39, so "bytes=30-99" is 10 bytes from 30. "bytes=-5" is a
  // suffix: 40 - 5 = 35, hence bytes 35 to 39. A suffix longer than the file means all of it,
  // still as a 206. The last row's end does not fit in 64 bits and must count as past the end, not
  // wrap around or spoil the range.
  const std::vector<case_> cases = {
      {"bytes=0-9", 0, 10},
      {"bytes=0-0", 0, 1},
      {"bytes=39-39", 39, 1},
      {"bytes=30-", 30, 10},
      {"bytes=30-99", 30, 10},
      {"bytes=-5", 35, 5},
      {"bytes=-99", 0, 40},
      {"bytes=0-", 0, 40},
      {"Bytes = 5-6", 5, 2},
      {"bytes=, 5-6 ,", 5, 2},
      {"bytes=0-99999999999999999999999", 0, 40},
  };
  for (const case_& c : cases) {
    const serve::response r = get_range(c.range);
    EXPECT_EQ(r.status, 206) << c.range;
    EXPECT_EQ(r.body, file.substr(c.first, c.length)) << c.range;
    // Content-Range names the last byte, inclusive: first 30 and length 10 give "bytes 30-39/40".
    EXPECT_EQ(r.content_range, "bytes " + std::to_string(c.first) + '-' +
                                   std::to_string(c.first + c.length - 1) + "/40")
        << c.range;
    EXPECT_EQ(r.content_type, html) << c.range;
    EXPECT_EQ(r.etag, etag_of("index.html")) << c.range;
  }
}

TEST(serve_tree, range_past_the_end_gets_416_naming_the_size) {
  // These are well-formed but cover no byte: 40 is one past the last offset, "-0" asks for the
  // last zero bytes, and the long number, too big for 64 bits, must still read as a start beyond
  // the end.
  for (const std::string_view range : {"bytes=40-"sv, "bytes=40-50"sv, "bytes=99999-"sv,
                                       "bytes=-0"sv, "bytes=99999999999999999999999-"sv}) {
    const serve::response r = get_range(range);
    EXPECT_EQ(r.status, 416) << range;
    // With no part to name, "*" takes its place, and the client learns the size to ask within.
    EXPECT_EQ(r.content_range, "bytes */40") << range;
    EXPECT_EQ(r.body, "range not satisfiable\n") << range;
    EXPECT_TRUE(r.accept_ranges) << range;
  }
}

TEST(serve_tree, several_or_malformed_ranges_get_the_whole_file) {
  const std::string_view file = site.read_file("index.html").bytes;
  // A Range that is not one well-formed range is ignored, not refused, so the answer is a plain
  // 200. "bytes=5-1" is malformed, as its end comes before its start, whereas "bytes=40-" is sound
  // and gets 416. Of "bytes=0-1, 99-" only the first part could be served, yet it counts as
  // several. Spaces inside a range, as in "bytes= 1 - 2", spoil it, though those around "=" in
  // "Bytes = 5-6" do not.
  for (const std::string_view range :
       {"bytes=0-1,5-6"sv, "bytes=0-39,0-39,0-39"sv, "bytes=0-1, 99-"sv, "bytes=5-1"sv,
        "bytes=0-1-2"sv, "bytes=x-1"sv, "bytes= 1 - 2"sv, "bytes=--1"sv, "bytes="sv, "bytes"sv,
        "items=0-1"sv, "bytes=-"sv, "bytes=+1-2"sv, "bytes=0-1, bytes=2-3"sv}) {
    const serve::response r = get_range(range);
    EXPECT_EQ(r.status, 200) << range;
    EXPECT_EQ(r.body, file) << range;
    EXPECT_EQ(r.content_range, "") << range;
  }
}

TEST(serve_tree, if_range_applies_the_range_only_for_the_same_strong_tag) {
  const std::string tag = etag_of("index.html");
  struct case_ {
    std::string if_range;
    int status;
  };
  // If-Range fails softly: when the tag does not hold, the range is dropped and the whole file
  // sent, so a client never joins parts of two versions. The tag must match strongly, so "W/"
  // before the right tag fails, and the field takes one tag, not a list.
  const std::vector<case_> cases = {
      {"", 206},
      {tag, 206},
      {" " + tag + " ", 206},
      {"W/" + tag, 200},
      {etag_of("docs/index.html"), 200},
      {"\"other\"", 200},
      {"Tue, 15 Nov 1994 08:12:31 GMT", 200},  // a date: no Last-Modified to match
      {tag + ", " + tag, 200},                 // two fields: no one tag
  };
  for (const case_& c : cases) {
    const serve::response r = get_range("bytes=0-9", c.if_range);
    EXPECT_EQ(r.status, c.status) << "If-Range: " << c.if_range;
    // The sizes tell the two outcomes apart: bytes 0 to 9 of the file, or all 40.
    EXPECT_EQ(r.body.size(), c.status == 206 ? 10U : 40U) << "If-Range: " << c.if_range;
  }
  // Without a digest, no tag holds.
  EXPECT_EQ(
      serve::serve_tree(
          site_without_digests,
          {.method = "GET", .target = "/index.html", .range = "bytes=0-9", .if_range = "\"\""})
          .status,
      200);
  // A HEAD's Range is not read.
  const serve::response head =
      serve::serve_tree(site, {.method = "HEAD", .target = "/index.html", .range = "bytes=0-9"});
  EXPECT_EQ(head.status, 200);
  // The whole file's bytes, so the length sent for a HEAD is the one a GET without a Range would
  // have.
  EXPECT_EQ(head.body, site.read_file("index.html").bytes);
  EXPECT_EQ(head.content_range, "");
  // A 304 comes before any range.
  EXPECT_EQ(
      serve::serve_tree(
          site,
          {.method = "GET", .target = "/index.html", .if_none_match = tag, .range = "bytes=0-9"})
          .status,
      304);
}

TEST(content_type, follows_the_extension_in_any_case) {
  struct case_ {
    std::string_view name;
    std::string_view type;
  };
  // What follows the last dot decides: "archive.tar.gz" is looked up as "gz", which has no type of
  // its own here, and "app.js.map" as "map", not "js". A name without a dot, such as "html", has
  // no extension, while ".html" has one. Unknown and empty extensions fall back to
  // application/octet-stream.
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
      {"doc.pdf", "application/pdf"},
      {"feed.xml", "application/xml"},
      {"font.woff", "font/woff"},
      {"font.ttf", "font/ttf"},
      {"font.otf", "font/otf"},
      {"clip.mp4", "video/mp4"},
      {"clip.webm", "video/webm"},
      {"app.js.map", "application/json"},
      {"site.webmanifest", "application/manifest+json"},
      {"photo.avif", "image/avif"},
      {"song.mp3", "audio/mpeg"},
      {"captions.vtt", "text/vtt; charset=utf-8"},
      {"Clip.MP4", "video/mp4"},
      {"README", "application/octet-stream"},
      {"html", "application/octet-stream"},
      {"file.", "application/octet-stream"},
      {"", "application/octet-stream"},
      {".html", "text/html; charset=utf-8"},
  };
  for (const case_& c : cases) EXPECT_EQ(serve::content_type(c.name), c.type) << c.name;
}

TEST(matches_any, reads_if_none_match_as_a_list_of_tags) {
  // The quotes belong to the tag, so the bare abc in a field is malformed and not a match.
  constexpr std::string_view tag = "\"abc\"";
  struct case_ {
    std::string_view field;
    bool matches;
  };
  // The list is read from the left up to a match or the first malformed member; empty members
  // between commas are skipped. Commas inside quotes belong to the tag, so "a,b" is one member. In
  // the row with "abc, "x" the first tag runs to the quote before x and what follows it is
  // malformed. The weak prefix is a capital W.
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

TEST(matches_strongly, reads_if_match_as_a_list_of_strong_tags) {
  constexpr std::string_view tag = "\"abc\"";
  struct case_ {
    std::string_view field;
    bool matches;
  };
  // Differs from the list above on weak tags: they are read and passed over, so a strong "abc"
  // after W/"x" still matches, while W/"abc" alone does not.
  const std::vector<case_> cases = {
      {"", false},
      {"*", true},
      {"\"abc\"", true},
      {"W/\"abc\"", false},
      {"\"x\", W/\"abc\"", false},
      {"\"x\", \"abc\"", true},
      {"W/\"x\", \"abc\"", true},
      {" ,\t,\"abc\" , ", true},
      {"\"abd\"", false},
      {"\"abc", false},
      {"x, \"abc\"", false},
  };
  for (const case_& c : cases) {
    EXPECT_EQ(serve::matches_strongly(c.field, tag), c.matches) << "If-Match: " << c.field;
  }
  // The empty second argument stands for a file without a digest. "*" asks merely that the file
  // exist, and so holds; a pair of quotes is a tag, if an empty one, and does not equal no tag at
  // all.
  EXPECT_TRUE(serve::matches_strongly("*", ""));
  EXPECT_FALSE(serve::matches_strongly("\"\"", ""));
}

TEST(valid_host, takes_a_name_or_an_address_and_a_port) {
  struct case_ {
    std::string_view host;
    bool valid;
  };
  const std::vector<case_> cases = {
      {"", true},  // a target without a host
      {"example.com", true},
      {"127.0.0.1", true},
      {"127.0.0.1:8080", true},
      {"example.com:", true},  // an empty port
      {"[::1]", true},
      {"[::1]:80", true},
      {"[v1.x]", true},
      {"xn--caf-dma.example", true},
      {"caf%C3%A9.example", true},
      {"a_b~c!$&'()*+,;=", true},
      {"a b/c", false},
      {"a b", false},
      {"a/c", false},
      {"user@example.com", false},
      {"example.com:x", false},
      {"example.com:80:80", false},
      {"example.com:-1", false},
      {"[::1", false},
      {"[]", false},
      {"[::1]x", false},
      {"[::1/]", false},
      {"a%zz", false},
      {"a%2", false},
      {"caf\xC3\xA9", false},
      {"a\tb", false},
      {"a?b", false},
      {"a#b", false},
  };
  for (const case_& c : cases) EXPECT_EQ(serve::valid_host(c.host), c.valid) << c.host;
}

}  // namespace
