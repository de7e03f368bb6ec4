// The server's HTTP/1.1 as a client on a raw connection sees it, one table
// of requests: the framing of a body (Transfer-Encoding, Content-Length,
// HTTP/1.0), Expect, Host, the request target's forms, If-Match, ranges on
// a HEAD and on an empty file, empty lines before the request and versions.
// Each case checks the response's status, fields and body, its Date, and
// the connection's fate: whether a request sent after it on the same
// connection is answered, and is answered as itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "c_library_date.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"

namespace {

using namespace std::chrono_literals;

// How long a case waits for the server to close: its deadlines are 10 s at
// most, and a loaded machine may be slow.
constexpr std::chrono::seconds close_wait(60);

const std::string host = "Host: 127.0.0.1\r\n";
// The tests' site's docs/index.html.
const std::string docs = "<!doctype html>\n<title>Docs</title>\n";
// What a body may hold that a server which misreads its framing takes for a
// request of its own: the only request of the site's that gets a 404.
const std::string smuggled = "GET /smuggled HTTP/1.1\r\n" + host + "\r\n";
const std::string chunked_body = "5\r\nhello\r\n0\r\n\r\n";
// Sent after each case's request: answered with docs/index.html where the
// connection is kept.
const std::string next_request = "GET /docs/ HTTP/1.1\r\n" + host + "\r\n";

std::int64_t now_seconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
      .time_since_epoch()
      .count();
}

struct case_ {
  std::string label;
  std::string request;  // sent at once
  int status = 0;
  // The fields the response has with these values, or has not (nothing).
  std::vector<std::pair<std::string, std::optional<std::string>>> fields{};
  std::optional<std::string> body{};  // what the body is, where it is checked
  bool kept = false;                  // whether the connection carries the next request
  std::string_view version = "HTTP/1.1";
  bool head = false;  // a response to a HEAD, which has no body
  // Where not empty: the response is a 100 (Continue), after which this is
  // sent, and `status` is the response's after it.
  std::string after_continue{};
};

std::vector<case_> cases(const std::string& tag) {
  const std::string get_docs = "GET /docs/ HTTP/1.1\r\n" + host;
  const std::string head_docs = "HEAD /docs/ HTTP/1.1\r\n" + host;
  const std::string bad = "bad request\n";
  const std::string docs_size = std::to_string(docs.size());
  return {
      {.label = "a GET",
       .request = get_docs + "\r\n",
       .status = 200,
       .fields = {{"Content-Length", docs_size}, {"ETag", tag}},
       .body = docs,
       .kept = true},
      {.label = "a 404",
       .request = "GET /missing HTTP/1.1\r\n" + host + "\r\n",
       .status = 404,
       .body = "not found\n",
       .kept = true},

      // Transfer-Encoding: a body that does not end chunked has no length
      // the server can tell.
      {.label = "Transfer-Encoding: gzip, then a request",
       .request = get_docs + "Transfer-Encoding: gzip\r\n\r\n" + smuggled,
       .status = 400,
       .body = bad},
      {.label = "Transfer-Encoding: chunked, gzip",
       .request = get_docs + "Transfer-Encoding: chunked, gzip\r\n\r\n" + smuggled,
       .status = 400,
       .body = bad},
      {.label = "Transfer-Encoding: identity",
       .request = get_docs + "Transfer-Encoding: identity\r\n\r\n" + smuggled,
       .status = 400,
       .body = bad},
      {.label = "Transfer-Encoding: xchunked",
       .request = get_docs + "Transfer-Encoding: xchunked\r\n\r\n" + smuggled,
       .status = 400,
       .body = bad},
      {.label = "Transfer-Encoding: chunked, chunked",
       .request = get_docs + "Transfer-Encoding: chunked, chunked\r\n\r\n" + chunked_body,
       .status = 400,
       .body = bad},
      {.label = "Transfer-Encoding fields chunked, then gzip",
       .request =
           get_docs + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled,
       .status = 400,
       .body = bad},
      {.label = "Transfer-Encoding: xchunked, chunked",
       .request = get_docs + "Transfer-Encoding: xchunked, chunked\r\n\r\n" + chunked_body,
       .status = 501,
       .body = "not implemented\n"},
      {.label = "Transfer-Encoding: gzip, chunked",
       .request = get_docs + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked_body,
       .status = 200,
       .body = docs,
       .kept = true},
      {.label = "Transfer-Encoding: chunked",
       .request = get_docs + "Transfer-Encoding: Chunked\r\n\r\n" + chunked_body,
       .status = 200,
       .body = docs,
       .kept = true},
      // With a Content-Length too, which another hop may have framed it by.
      {.label = "Transfer-Encoding: gzip and a Content-Length",
       .request = get_docs + "Transfer-Encoding: gzip\r\nContent-Length: " +
                  std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
       .status = 400,
       .body = bad},
      {.label = "Content-Length, then Transfer-Encoding: chunked",
       .request =
           get_docs + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_body,
       .status = 400,
       .body = bad},
      {.label = "Transfer-Encoding: chunked, then Content-Length",
       .request =
           get_docs + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n" + chunked_body,
       .status = 400,
       .body = bad},
      {.label = "a Content-Length body",
       .request = get_docs + "Content-Length: 5\r\n\r\nhello",
       .status = 200,
       .body = docs,
       .kept = true},

      // HTTP/1.0: a Transfer-Encoding is answered, and the connection closed.
      {.label = "HTTP/1.0, chunked, keep-alive",
       .request = "GET /docs/ HTTP/1.0\r\n" + host +
                  "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_body,
       .status = 200,
       .body = docs,
       .version = "HTTP/1.0"},
      {.label = "HTTP/1.0, keep-alive",
       .request = "GET /docs/ HTTP/1.0\r\n" + host + "Connection: keep-alive\r\n\r\n",
       .status = 200,
       .body = docs,
       .kept = true,
       .version = "HTTP/1.0"},
      {.label = "HTTP/1.0 without Host",
       .request = "GET /docs/ HTTP/1.0\r\n\r\n",
       .status = 200,
       .body = docs,
       .version = "HTTP/1.0"},

      // Expect: 100-continue, answered before the body comes.
      {.label = "Expect: 100-continue on a GET",
       .request = get_docs + "Expect: 100-continue\r\nContent-Length: 10\r\n\r\n",
       .status = 200,
       .body = docs,
       .kept = true,
       .after_continue = "0123456789"},
      {.label = "Expect: 100-continue on a POST",
       .request =
           "POST /docs/ HTTP/1.1\r\n" + host + "Expect: 100-continue\r\nContent-Length: 10\r\n\r\n",
       .status = 405,
       .fields = {{"Allow", "GET, HEAD"}},
       .body = "method not allowed\n"},
      {.label = "Expect: 100-continue for nothing",
       .request = "GET /missing HTTP/1.1\r\n" + host +
                  "Expect: 100-CONTINUE\r\nContent-Length: 10\r\n\r\n",
       .status = 404,
       .body = "not found\n"},
      {.label = "Expect: 100-continue with a body past the bound",
       .request = get_docs + "Expect: 100-continue\r\nContent-Length: 1000000\r\n\r\n",
       .status = 413,
       .body = "content too large\n"},
      {.label = "Expect: 100-continue with the body sent",
       .request = get_docs + "Expect: 100-continue\r\nContent-Length: 5\r\n\r\nhello",
       .status = 200,
       .body = docs,
       .kept = true},
      {.label = "Expect: 100-continue in HTTP/1.0, ignored",
       .request = "GET /docs/ HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\nhello",
       .status = 200,
       .body = docs,
       .version = "HTTP/1.0"},

      // Host: one, well-formed, in HTTP/1.1.
      {.label = "no Host", .request = "GET /docs/ HTTP/1.1\r\n\r\n", .status = 400, .body = bad},
      {.label = "two Hosts", .request = get_docs + host + "\r\n", .status = 400, .body = bad},
      // A request refused for its framing is answered in HTTP/1.1.
      {.label = "two Hosts in HTTP/1.0",
       .request = "GET /docs/ HTTP/1.0\r\n" + host + host + "\r\n",
       .status = 400,
       .body = bad},
      {.label = "Host: a b/c",
       .request = "GET /docs/ HTTP/1.1\r\nHost: a b/c\r\n\r\n",
       .status = 400,
       .body = bad},
      {.label = "Host: user@127.0.0.1",
       .request = "GET /docs/ HTTP/1.1\r\nHost: user@127.0.0.1\r\n\r\n",
       .status = 400,
       .body = bad},
      {.label = "Host: 127.0.0.1:8080",
       .request = "GET /docs/ HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n",
       .status = 200,
       .body = docs,
       .kept = true},
      {.label = "Host: [::1]",
       .request = "GET /docs/ HTTP/1.1\r\nHost: [::1]\r\n\r\n",
       .status = 200,
       .body = docs,
       .kept = true},
      {.label = "an empty Host",
       .request = "GET /docs/ HTTP/1.1\r\nHost:\r\n\r\n",
       .status = 200,
       .body = docs,
       .kept = true},

      // The absolute form, as proxies send it.
      {.label = "an absolute target",
       .request = "GET http://example.com/docs/ HTTP/1.1\r\n" + host + "\r\n",
       .status = 200,
       .body = docs,
       .kept = true},
      {.label = "an absolute target of a directory",
       .request = "GET HTTP://example.com:80/docs?x HTTP/1.1\r\n" + host + "\r\n",
       .status = 301,
       .fields = {{"Location", "/docs/?x"}},
       .kept = true},
      // A target that names nothing the server has is a request like another.
      {.label = "an absolute target without a host",
       .request = "GET http:///docs/ HTTP/1.1\r\n" + host + "\r\n",
       .status = 400,
       .body = bad,
       .kept = true},
      {.label = "an absolute target without Host",
       .request = "GET http://example.com/docs/ HTTP/1.1\r\n\r\n",
       .status = 400,
       .body = bad},

      // If-Match compares strongly.
      {.label = "If-Match: the tag",
       .request = get_docs + "If-Match: " + tag + "\r\n\r\n",
       .status = 200,
       .body = docs,
       .kept = true},
      {.label = "If-Match: *",
       .request = get_docs + "If-Match: *\r\n\r\n",
       .status = 200,
       .body = docs,
       .kept = true},
      {.label = "If-Match: another tag",
       .request = get_docs + "If-Match: \"other\"\r\n\r\n",
       .status = 412,
       .fields = {{"ETag", std::nullopt}},
       .body = "precondition failed\n",
       .kept = true},
      {.label = "If-Match: the weak tag",
       .request = get_docs + "If-Match: W/" + tag + "\r\n\r\n",
       .status = 412,
       .body = "precondition failed\n",
       .kept = true},
      {.label = "If-Match: another tag, and a Range",
       .request = get_docs + "If-Match: \"other\"\r\nRange: bytes=0-1\r\n\r\n",
       .status = 412,
       .fields = {{"Content-Range", std::nullopt}},
       .body = "precondition failed\n",
       .kept = true},
      {.label = "If-Match: another tag, on a HEAD",
       .request = head_docs + "If-Match: \"other\"\r\n\r\n",
       .status = 412,
       .fields = {{"Content-Length", "20"}},
       .kept = true,
       .head = true},
      {.label = "If-None-Match: the tag",
       .request = get_docs + "If-None-Match: " + tag + "\r\n\r\n",
       .status = 304,
       .fields = {{"ETag", tag}, {"Content-Length", std::nullopt}},
       .body = "",
       .kept = true},

      // Ranges are for a GET, and a suffix of an empty file is all of it.
      {.label = "a Range on a GET",
       .request = get_docs + "Range: bytes=0-9\r\n\r\n",
       .status = 206,
       .fields = {{"Content-Range", "bytes 0-9/" + docs_size}},
       .body = docs.substr(0, 10),
       .kept = true},
      {.label = "a Range on a HEAD",
       .request = head_docs + "Range: bytes=0-9\r\n\r\n",
       .status = 200,
       .fields = {{"Content-Length", docs_size}, {"Content-Range", std::nullopt}},
       .kept = true,
       .head = true},
      {.label = "bytes=-1 of an empty file",
       .request = "GET /empty.txt HTTP/1.1\r\n" + host + "Range: bytes=-1\r\n\r\n",
       .status = 200,
       .fields = {{"Content-Length", "0"}, {"Content-Range", std::nullopt}},
       .body = "",
       .kept = true},
      {.label = "bytes=0- of an empty file",
       .request = "GET /empty.txt HTTP/1.1\r\n" + host + "Range: bytes=0-\r\n\r\n",
       .status = 416,
       .fields = {{"Content-Range", "bytes */0"}},
       .body = "range not satisfiable\n",
       .kept = true},

      // Empty lines before the request line are passed over.
      {.label = "an empty line first",
       .request = "\r\n" + get_docs + "\r\n",
       .status = 200,
       .body = docs,
       .kept = true},
      {.label = "empty lines first, one a bare LF",
       .request = "\r\n\r\n\n" + get_docs + "\r\n",
       .status = 200,
       .body = docs,
       .kept = true},

      // Versions: a later HTTP/1 is answered as 1.1, HTTP/2 and later not.
      {.label = "HTTP/1.2",
       .request = "GET /docs/ HTTP/1.2\r\n" + host + "\r\n",
       .status = 200,
       .body = docs,
       .kept = true},
      {.label = "HTTP/2.0 as text",
       .request = "GET /docs/ HTTP/2.0\r\n" + host + "\r\n",
       .status = 505,
       .body = "http version not supported\n"},
      {.label = "HTTP/2's preface",
       .request = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
       .status = 505,
       .body = "http version not supported\n"},
  };
}

TEST(protocol, each_request_gets_its_status_fields_framing_and_connection_fate) {
  running_server site(SERVE_TEST_SITE_PROGRAM);
  ASSERT_NE(site.port(), 0) << "the server's first line: " << site.first_line();
  // The tag of docs/index.html, as the server gives it.
  std::string tag;
  {
    raw_connection c(site.port());
    ASSERT_TRUE(c.send(next_request));
    const std::optional<raw_response> r = c.read_response();
    ASSERT_TRUE(r);
    tag = r->field("ETag").value_or("");
    ASSERT_FALSE(tag.empty()) << r->head;
  }
  for (const case_& k : cases(tag)) {
    raw_connection c(site.port());
    ASSERT_TRUE(c.connected()) << k.label;
    const std::int64_t before = now_seconds();
    ASSERT_TRUE(c.send(k.request)) << k.label;
    if (!k.after_continue.empty()) {
      const std::optional<raw_response> interim = c.read_response();
      ASSERT_TRUE(interim) << k.label << ": no 100";
      EXPECT_EQ(interim->head, "HTTP/1.1 100 Continue\r\n") << k.label;
      ASSERT_TRUE(c.send(k.after_continue)) << k.label;
    }
    const std::optional<raw_response> r = c.read_response(k.head);
    const std::int64_t after = now_seconds();
    ASSERT_TRUE(r) << k.label << ": no response";
    EXPECT_EQ(r->status, k.status) << k.label << '\n' << r->head;
    EXPECT_TRUE(r->head.starts_with(std::string(k.version) + ' ')) << k.label << '\n' << r->head;
    for (const auto& [name, value] : k.fields) {
      EXPECT_EQ(r->field(name), value) << k.label << ": " << name;
    }
    if (k.body) {
      EXPECT_EQ(r->body, *k.body) << k.label;
    }
    // Framed by its length alone, and dated.
    EXPECT_EQ(r->field("Transfer-Encoding"), std::nullopt) << k.label;
    const std::string date = r->field("Date").value_or("(none)");
    bool dated = false;
    for (std::int64_t t = before; t <= after; ++t) dated = dated || date == c_library_date(t);
    EXPECT_TRUE(dated) << k.label << ": Date: " << date;
    // What the response says of the connection, and what it does.
    const bool http_1_1 = k.version == "HTTP/1.1";
    const std::optional<std::string> connection =
        k.kept == http_1_1 ? std::nullopt
                           : std::optional<std::string>(http_1_1 ? "close" : "keep-alive");
    EXPECT_EQ(r->field("Connection"), connection) << k.label;
    static_cast<void>(c.send(next_request));
    const std::optional<raw_response> next = c.read_response();
    if (k.kept) {
      ASSERT_TRUE(next) << k.label << ": the next request was not answered";
      EXPECT_EQ(next->status, 200) << k.label << ": the next request was not answered as itself";
      EXPECT_EQ(next->body, docs) << k.label;
    } else {
      EXPECT_FALSE(next) << k.label << ": a request after it was answered:\n" << next->head;
      EXPECT_TRUE(c.closed_by_server(close_wait)) << k.label;
    }
  }
}

}  // namespace
