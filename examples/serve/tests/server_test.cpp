// The built server as a client sees it, over HTTP on 127.0.0.1: the page's
// files with their types and ETags, the 304s, ranges, methods, redirects,
// and paths that try to leave the tree or break the server.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "missing.hpp"
#include "process.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"

namespace {

using namespace std::chrono_literals;
using builtin_tree::testing::missing_decoders;
using builtin_tree::testing::missing_encodings;
using builtin_tree::testing::run;
using builtin_tree::testing::run_options;

// Compared whole with the server's standard error, final newline included, so a change to the
// program's help text has to be made here too.
constexpr std::string_view usage =
    "usage: serve [--dot-files] PORT\n"
    "Serves the built-in page on http://127.0.0.1:PORT/; PORT 0 picks a free port.\n"
    "--dot-files serves paths with an element that begins with \".\", which are refused.\n";

// Binary mode keeps the bytes as they are on disk, since lengths and digests are taken from them.
// A file that cannot be opened gives an empty string, not an error.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lower-case hex, two digits a byte. `size` is set by EVP_Digest to the 32 bytes of a SHA-256, so
// the result has 64 characters; the array itself is longer, which is why the loop ends at `size`
// and not at the array's end.
std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  constexpr std::string_view hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0x3c gives 3 and then 12, that is "3c".
    out += hex[digest[i] >> 4U];
    out += hex[digest[i] & 15U];
  }
  return out;
}

// The ETag of a file of these bytes: its SHA-256 in hex, within quotes.
std::string etag_of(std::string_view bytes) {
  std::string out = "\"";
  out += sha256_hex(bytes);
  out += '"';
  return out;
}

// A run of the server that should end by itself, killed at 10 s if not.
run_options bounded() {
  run_options options;
  options.timeout = 10s;
  return options;
}

// A client that sends each path exactly as written, and waits boundedly.
httplib::Client client(const running_server& server) {
  httplib::Client c("127.0.0.1", server.port());
  // By default httplib escapes some of a path's characters itself, which would turn the raw byte
  // 0xff of a hostile path into "%FF" and test another request than the one written.
  c.set_url_encode(false);
  c.set_connection_timeout(5s);
  c.set_read_timeout(5s);
  c.set_write_timeout(5s);
  return c;
}

// googletest makes a new fixture object for each TEST_F, so each of those tests talks to a server
// of its own and none depends on what another one sent.
class server : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test's body from running against a server that gave no port. It
  // is in SetUp because ASSERT_ macros return from the function, which a constructor does not
  // allow.
  void SetUp() override {
    ASSERT_NE(server_.port(), 0) << "the server's first line: " << server_.first_line();
  }

  // Built with the fixture, hence before SetUp looks at its port.
  running_server server_;
};

// Covers the two ways to start: plainly, where the whole first line must match the URL, and with
// --dot-files, where only the part before the port can be compared because the system picks the
// port.
TEST(server_command, prints_where_it_listens_and_ends_at_sigterm) {
  running_server s;
  EXPECT_EQ(s.first_line(), "listening on " + s.url());
  EXPECT_NE(s.port(), 0);
  // Checked before stop(), so that the SIGTERM reported below cannot be mistaken for the end of a
  // server that had already gone.
  EXPECT_TRUE(s.process().running());
  const auto r = s.process().stop();
  EXPECT_EQ(r.signal, SIGTERM);

  builtin_tree::testing::background_process dot_files({SERVE_PROGRAM, "--dot-files", "0"});
  // No line within 10 s becomes an empty string, which fails the check below instead of reading an
  // empty optional.
  const std::string line = dot_files.read_line(10s).value_or("");
  EXPECT_TRUE(line.starts_with("listening on http://127.0.0.1:")) << line;
}

// The rows cover a missing port, text that is not purely digits (signs and blanks included),
// 65536, which is one above the highest port, a number of 20 digits that overflows 64 bits, too
// many arguments, and an option that is misspelt or comes after the port. Status 2 sets these
// apart from the 1 of a port that cannot be opened.
TEST(server_command, usage_error_exits_2) {
  const std::vector<std::vector<std::string>> invocations = {
      {SERVE_PROGRAM},
      {SERVE_PROGRAM, ""},
      {SERVE_PROGRAM, "http"},
      {SERVE_PROGRAM, "-1"},
      {SERVE_PROGRAM, "+80"},
      {SERVE_PROGRAM, " 80"},
      {SERVE_PROGRAM, "80 "},
      {SERVE_PROGRAM, "65536"},
      {SERVE_PROGRAM, "99999999999999999999"},
      {SERVE_PROGRAM, "80", "81"},
      {SERVE_PROGRAM, "--dot-files"},
      {SERVE_PROGRAM, "--dot-files", "80", "81"},
      {SERVE_PROGRAM, "80", "--dot-files"},
      {SERVE_PROGRAM, "--dot-file", "80"},
      {SERVE_PROGRAM, "--", "80"},
  };
  for (const auto& argv : invocations) {
    // Should the server accept one of these rows, it would start to listen and not return; the
    // time limit turns that into a failed check.
    const auto r = run(argv, bounded());
    std::string shown = "serve";
    // Each argument is quoted in the message, so that " 80", "80 " and "" can be told apart.
    for (std::size_t i = 1; i < argv.size(); ++i) shown.append(" \"").append(argv[i]).append("\"");
    EXPECT_EQ(r.exit_status, 2) << shown;
    EXPECT_EQ(r.err, usage) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

// `first` has to stay alive until the second run has ended, since it is what holds the port.
TEST(server_command, port_in_use_is_an_error) {
  running_server first;
  ASSERT_NE(first.port(), 0) << first.first_line();
  const std::string port = std::to_string(first.port());
  const auto r = run({SERVE_PROGRAM, port}, bounded());
  EXPECT_EQ(r.exit_status, 1);
  // A server that managed to listen would run until the limit, so a timeout here means that the
  // port was shared.
  EXPECT_FALSE(r.timed_out) << "a second server took the port";
  EXPECT_EQ(r.err, "serve: cannot listen on 127.0.0.1:" + port + "\n");
  EXPECT_EQ(r.out, "");
}

// Takes the page's source directory as the truth and asks for each regular file in it, so a file
// added there is tested without a new row, provided that its extension is in the map.
TEST_F(server, serves_every_page_file_with_its_bytes_type_and_etag) {
  const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
  };
  const std::filesystem::path page = SERVE_PAGE_DIR;
  std::error_code ec;
  int files = 0;
  // With an error code instead of exceptions, a directory that cannot be opened gives the end
  // iterator at once. The loop then does nothing, and the count after it is what fails.
  for (auto it = std::filesystem::recursive_directory_iterator(page, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ASSERT_FALSE(ec) << ec.message();
    if (!it->is_regular_file(ec)) continue;
    ++files;
    // The file's path below the page, with forward slashes and one in front: PAGE/css/site.css is
    // asked for as "/css/site.css".
    const std::string path = '/' + it->path().lexically_relative(page).generic_string();
    // Stops the test with a hint before types.at() below, which would throw for an extension that
    // is not in the map.
    ASSERT_TRUE(types.contains(it->path().extension().string())) << path << ": add its type";
    const std::string bytes = read_all(it->path());
    auto c = client(server_);
    const auto res = c.Get(path);
    ASSERT_TRUE(res) << path << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, bytes) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), types.at(it->path().extension().string()))
        << path;
    EXPECT_EQ(res->get_header_value("ETag"), etag_of(bytes)) << path;
    // "no-cache" lets a client keep its copy but makes it ask again before each use; the ETag is
    // what makes that question cheap, by way of a 304.
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache") << path;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << path;
  }
  // Without a minimum, an empty or wrong directory would pass with nothing checked.
  EXPECT_GE(files, 5) << "files below " << page;
}

// The last row's query holds "../..", which as part of the path would be answered with 400; after
// the "?" it must change nothing.
TEST_F(server, root_is_the_index_and_the_query_is_not_part_of_the_path) {
  const std::string index = read_all(std::filesystem::path(SERVE_PAGE_DIR) / "index.html");
  auto c = client(server_);
  for (const std::string path : {"/", "/?x=1", "/index.html?file=../../etc/passwd"}) {
    const auto res = c.Get(path);
    ASSERT_TRUE(res) << path << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, index) << path;
    EXPECT_EQ(res->get_header_value("ETag"), etag_of(index)) << path;
  }
}

TEST_F(server, head_gives_the_headers_without_the_body) {
  const std::string css = read_all(std::filesystem::path(SERVE_PAGE_DIR) / "css/site.css");
  auto c = client(server_);
  const auto res = c.Head("/css/site.css");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
  // The length is the one a GET would announce, although no body follows it.
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(css.size()));
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(res->get_header_value("ETag"), etag_of(css));
}

TEST_F(server, if_none_match_with_the_etag_gives_304_and_any_other_the_file) {
  const std::string json = read_all(std::filesystem::path(SERVE_PAGE_DIR) / "data/greeting.json");
  const std::string tag = etag_of(json);
  // A well-formed tag that belongs to another file of the page, so that a match on form alone
  // would be noticed.
  const std::string other_tag =
      etag_of(read_all(std::filesystem::path(SERVE_PAGE_DIR) / "index.html"));
  struct case_ {
    // Headers is a multimap, which lets one row send If-None-Match twice.
    httplib::Headers headers;
    int status;
  };
  // If-None-Match compares weakly, so "W/" before the tag still matches, as does one match
  // anywhere in a list, and "*" matches whatever exists. If-Match with the current tag holds, and
  // the file is sent as usual.
  const std::vector<case_> cases = {
      {{{"If-None-Match", tag}}, 304},
      {{{"If-None-Match", "W/" + tag}}, 304},
      {{{"If-None-Match", "\"x\", " + tag}}, 304},
      {{{"If-None-Match", "*"}}, 304},
      // Two fields are one list.
      {{{"If-None-Match", "\"x\""}, {"If-None-Match", tag}}, 304},
      {{}, 200},
      {{{"If-None-Match", "\"x\""}}, 200},
      {{{"If-None-Match", other_tag}}, 200},
      {{{"If-None-Match", sha256_hex(json)}}, 200},  // unquoted, so no tag
      {{{"If-Match", tag}}, 200},
  };
  auto c = client(server_);
  for (const case_& k : cases) {
    std::string shown;
    for (const auto& [name, value] : k.headers) {
      shown.append(name).append(": ").append(value).append("; ");
    }
    const auto res = c.Get("/data/greeting.json", k.headers);
    ASSERT_TRUE(res) << shown << httplib::to_string(res.error());
    EXPECT_EQ(res->status, k.status) << shown;
    EXPECT_EQ(res->body, k.status == 304 ? "" : json) << shown;
    // Also for a 304: the tag is repeated although the body is empty.
    EXPECT_EQ(res->get_header_value("ETag"), tag) << shown;
  }
}

// Paths are judged after decoding. "/%2E%2E%2Fetc%2Fpasswd" becomes "/../etc/passwd", whose ".."
// element makes it a 400. "/index.html%00" is a valid path with a NUL in it, and a 404 shows that
// the name is not cut at the NUL to "/index.html". A backslash is an ordinary character and
// separates nothing, so "/..\\..\\etc\\passwd" is one odd name and also a 404.
TEST_F(server, hostile_paths_get_400_or_404_and_nothing_from_outside_the_tree) {
  struct case_ {
    std::string target;  // sent as it is
    int status;
  };
  // 400: not a tree path once decoded; 404: a valid path that names nothing.
  const std::vector<case_> cases = {
      {"/../etc/passwd", 400},
      {"/../../../../../../etc/passwd", 400},
      {"/%2e%2e/etc/passwd", 400},
      {"/%2E%2E%2Fetc%2Fpasswd", 400},
      {"/%u002e%u002e/etc/passwd", 400},  // a malformed escape
      {"/css/../index.html", 400},
      {"/css/%2e%2e/index.html", 400},
      {"/css/..%2Findex.html", 400},
      {"//index.html", 400},
      {"//etc/passwd", 400},
      {"/css//site.css", 400},
      {"/./index.html", 400},
      {"/%2e/index.html", 400},
      {"/%ff", 400},
      {"/\xff", 400},
      {"/%c0%ae%c0%ae/etc/passwd", 400},
      {"*", 400},
      {"http:///index.html", 400},  // an absolute URI without a host, or with a user
      {"http://user@127.0.0.1/index.html", 400},
      {"/etc/passwd", 404},
      {"/%00", 404},
      {"/index.html%00", 404},
      {"/index.html%00.png", 404},
      {"/a\\b", 404},
      {"/..\\..\\etc\\passwd", 404},
      {"/%5c..%5cindex.html", 404},
      {"/index.html/", 404},
      {"/index.html%2F", 404},
      {"/css", 404},
      {"/css/", 404},
      {"/index.html%0d%0aSet-Cookie:%20x=1", 404},
      {"/" + std::string(4000, 'a'), 404},
      {"/" + std::string(20000, 'a'), 414},  // the bound on the request target
      {"/.env", 404},
      {"/%2eenv", 404},
      {"/css/.site.css", 404},
  };
  auto c = client(server_);
  for (const case_& k : cases) {
    // Cut to 60 characters, since one target is 20001 long.
    const std::string shown = k.target.substr(0, 60);
    const auto res = c.Get(k.target);
    ASSERT_TRUE(res) << shown << httplib::to_string(res.error());
    EXPECT_EQ(res->status, k.status) << shown;
    // The two texts are fixed and do not echo the target. For the 414 only the status and the
    // checks below apply.
    if (k.status == 400) {
      EXPECT_EQ(res->body, "bad request\n") << shown;
    } else if (k.status == 404) {
      EXPECT_EQ(res->body, "not found\n") << shown;
    }
    // "root:" is how the password file's entry for root begins, so finding it would mean that the
    // file was sent.
    EXPECT_EQ(res->body.find("root:"), std::string::npos) << shown;
    EXPECT_FALSE(res->has_header("ETag")) << shown;
    // One target carries an encoded CR LF and "Set-Cookie:"; the field would appear if the decoded
    // path were copied into the answer's head.
    EXPECT_FALSE(res->has_header("Set-Cookie")) << shown;
    // Fatal, because after the server's end each later row would fail too and hide the target that
    // caused it.
    ASSERT_TRUE(server_.process().running()) << "the server ended at " << shown;
  }
  // After all those requests, a plain one must still be served.
  const auto res = c.Get("/index.html");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
}

// index.html's bytes and ETag, read from the page's directory.
struct page_file {
  // Has to stay above `tag`: members are initialised in the order of their declaration, and `tag`
  // is computed from these bytes.
  std::string bytes = read_all(std::filesystem::path(SERVE_PAGE_DIR) / "index.html");
  std::string tag = etag_of(bytes);
};

// Both ends of a range count, so "bytes=0-9" is 10 bytes, and "bytes=-5" is the last five: of 1000
// bytes, 995-999. The rows need an index.html of at least 11 bytes and at most 99999, or
// "bytes=10-" and "bytes=99999-" would change their meaning. If-Range compares strongly, so a weak
// form of the right tag gives the whole file, where If-None-Match would accept it.
TEST_F(server, range_gets_206_with_its_part_or_416_or_the_whole_file) {
  const page_file index;
  const std::string size = std::to_string(index.bytes.size());
  struct case_ {
    httplib::Headers headers;
    int status;
    std::string body;
    // Empty for a row whose answer has no Content-Range, because get_header_value returns an empty
    // string for a field that is absent.
    std::string content_range;
  };
  const std::vector<case_> cases = {
      {{{"Range", "bytes=0-9"}}, 206, index.bytes.substr(0, 10), "bytes 0-9/" + size},
      {{{"Range", "bytes=-5"}},
       206,
       index.bytes.substr(index.bytes.size() - 5),
       "bytes " + std::to_string(index.bytes.size() - 5) + '-' +
           std::to_string(index.bytes.size() - 1) + '/' + size},
      {{{"Range", "bytes=10-"}},
       206,
       index.bytes.substr(10),
       "bytes 10-" + std::to_string(index.bytes.size() - 1) + '/' + size},
      {{{"Range", "bytes=99999-"}}, 416, "range not satisfiable\n", "bytes */" + size},
      // Several ranges, even overlapping ones: the file, once.
      {{{"Range", "bytes=0-1,0-1,0-1,0-"}}, 200, index.bytes, ""},
      {{{"Range", "bytes=0-9"}, {"If-Range", index.tag}},
       206,
       index.bytes.substr(0, 10),
       "bytes 0-9/" + size},
      {{{"Range", "bytes=0-9"}, {"If-Range", "\"other\""}}, 200, index.bytes, ""},
      {{{"Range", "bytes=0-9"}, {"If-Range", "W/" + index.tag}}, 200, index.bytes, ""},
  };
  auto c = client(server_);
  for (const case_& k : cases) {
    std::string shown;
    for (const auto& [name, value] : k.headers) {
      shown.append(name).append(": ").append(value).append("; ");
    }
    const auto res = c.Get("/index.html", k.headers);
    ASSERT_TRUE(res) << shown << httplib::to_string(res.error());
    EXPECT_EQ(res->status, k.status) << shown;
    EXPECT_EQ(res->body, k.body) << shown;
    EXPECT_EQ(res->get_header_value("Content-Range"), k.content_range) << shown;
    EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes") << shown;
    // The length of what is sent, not of the file: 10 for "bytes=0-9", and the length of the error
    // text for the 416.
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(k.body.size())) << shown;
  }
  // Ranges are for a GET: a HEAD is answered for the whole file.
  const auto head = c.Head("/index.html", {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(head) << httplib::to_string(head.error());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(index.bytes.size()));
  EXPECT_FALSE(head->has_header("Content-Range"));
  EXPECT_EQ(head->body, "");
}

// `body`, sent with the Content-Encoding `encoding` (none: as it is),
// decompressed by other implementations than the generator's: Python's gzip
// and brotli modules and the zstd command.
std::string decoded(const std::string& body, const std::optional<std::string>& encoding) {
  if (!encoding) return body;
  // The name holds the test's name and the encoding, so two tests that run at the same time do not
  // write to one file.
  const std::filesystem::path file =
      std::filesystem::path(SERVE_TEST_OUTPUT_DIR) /
      ("form-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
       "." + *encoding);
  // The stream is a temporary, destroyed at the end of this statement; that closes the file and
  // writes out its bytes before Python opens it.
  std::ofstream(file, std::ios::binary)
      .write(body.data(), static_cast<std::streamsize>(body.size()));
  const auto r = run({"/usr/bin/python3", SERVE_DECOMPRESS, *encoding, file.string()}, bounded());
  std::filesystem::remove(file);
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
  // failure the caller's comparison still runs on whatever was printed.
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

// The page is laid in with its gzip and brotli forms (and zstd's, where
// the generator has it): the server sends the form that the client's
// Accept-Encoding weighs highest, the smallest of equals, and the file
// itself to a client that accepts none, or weighs identity higher. Each
// representation has the ETag of its own bytes, and every answer says that
// it varies with Accept-Encoding.
TEST_F(server, sends_the_form_the_client_accepts_best) {
  // The strings name what is lacking, in the build or among the decompressors, and are empty if
  // nothing is; the test is then skipped with that text, not failed.
  if (const std::string missing = missing_encodings({"gzip", "br"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  if (const std::string missing = missing_decoders({"gzip", "br", "zstd"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const page_file index;
  struct case_ {
    // Differs from an empty string, which sends the field with no value.
    std::optional<std::string> accept_encoding;  // nothing: no field
    std::optional<std::string> encoding;         // nothing: the file itself
  };
  // An element with a malformed weight is dropped, not clamped. In "br;q=0.5000, gzip;q=0.1" the
  // br element has four decimals and goes, so gzip wins with 0.1. Three decimals do count: 0.501
  // beats 0.5. In "gzip;q=0.5, br;q=0.5, zstd;q=0.5, *" identity takes the star's weight of 1 and
  // the file itself is sent; with "*;q=0.4" identity falls below the forms, and br is the smallest
  // of the three equals.
  const std::vector<case_> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"deflate, compress", std::nullopt},
      {"identity", std::nullopt},
      {"gzip;q=0, br;q=0, zstd;q=0", std::nullopt},
      {"*;q=0", std::nullopt},
      {"gzip;q=0.x", std::nullopt},
      // Weights above 1 or with a fourth decimal are malformed.
      {"gzip;q=1.5, br;q=0.5", "br"},
      {"br;q=0.5000, gzip;q=0.1", "gzip"},
      {"GZip;Q=0.5, br;q=0.4", "gzip"},
      {"gzip", "gzip"},
      {"GZip", "gzip"},
      {"x-gzip", "gzip"},
      {"br", "br"},
      {"deflate, br;q=1.0", "br"},
      // Of equals the smallest, whatever the order: the page's brotli form
      // is smaller than its gzip one.
      {"gzip, br", "br"},
      {"br, gzip", "br"},
      {"gzip;q=1, br;q=0.5", "gzip"},
      {"gzip;q=0.5, br;q=0.501", "br"},
      {"*;q=0, br", "br"},
      {"br;q=0, *", "gzip"},  // or zstd, checked below
      {"br;q=0.5, gzip;q=0.4, identity;q=0.9", std::nullopt},
      {"gzip, identity;q=1", "gzip"},
      // "*" weighs identity too, where the field does not name it.
      {"gzip;q=0.5, br;q=0.5, zstd;q=0.5, *", std::nullopt},
      {"gzip;q=0.5, br;q=0.5, zstd;q=0.5, *;q=0.4", "br"},
      {"br, *;q=0", "br"},
  };
  std::map<std::string, std::string> tags;  // by encoding, "" for the file
  for (const case_& c : cases) {
    const std::string shown = c.accept_encoding.value_or("(no field)");
    // The raw client gives the body as it was sent. httplib, when built with compression support,
    // adds an Accept-Encoding of its own and decompresses the answer, which would hide both things
    // tested here.
    raw_connection conn(server_.port());
    std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (c.accept_encoding) request += "Accept-Encoding: " + *c.accept_encoding + "\r\n";
    ASSERT_TRUE(conn.send(request + "\r\n"));
    const std::optional<raw_response> r = conn.read_response();
    ASSERT_TRUE(r) << shown;
    EXPECT_EQ(r->status, 200) << shown;
    EXPECT_EQ(r->field("Vary"), "Accept-Encoding") << shown;
    const std::optional<std::string> encoding = r->field("Content-Encoding");
    // Picks out the single row whose answer depends on the build: with br ruled out, "*" allows
    // zstd as well as gzip, and zstd is there only if the generator has it.
    if (c.encoding == "gzip" && c.accept_encoding == "br;q=0, *") {
      EXPECT_TRUE(encoding == "gzip" || encoding == "zstd") << shown << ": " << r->head;
    } else {
      EXPECT_EQ(encoding, c.encoding) << shown;
    }
    // A form must be smaller than the file, or sending it would gain nothing.
    if (encoding) {
      EXPECT_LT(r->body.size(), index.bytes.size()) << shown;
    }
    // Compared within EXPECT_TRUE, so that a mismatch does not print the whole page.
    EXPECT_TRUE(decoded(r->body, encoding) == index.bytes) << shown;
    EXPECT_EQ(r->field("ETag"), etag_of(r->body)) << shown;
    // Rows with the same encoding overwrite one entry, which leaves one tag for each
    // representation seen.
    tags[encoding.value_or("")] = r->field("ETag").value_or("");
  }
  EXPECT_EQ(tags[""], index.tag);
  std::set<std::string> distinct;
  for (const auto& [encoding, tag] : tags) distinct.insert(tag);
  // A set drops duplicates, so the sizes are equal only if no two representations share a tag.
  EXPECT_EQ(distinct.size(), tags.size()) << "each representation has a tag of its own";
}

// A file without forms, as on the tests' site, laid in without COMPRESS, is
// sent as it is, and says nothing of Accept-Encoding.
TEST(test_site, a_file_without_forms_does_not_vary) {
  running_server site(SERVE_TEST_SITE_PROGRAM);
  ASSERT_NE(site.port(), 0) << "the server's first line: " << site.first_line();
  raw_connection c(site.port());
  // The client offers three encodings, so the plain answer is due to the file having no forms and
  // not to the request.
  ASSERT_TRUE(
      c.send("GET /docs/ HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, br, zstd\r\n\r\n"));
  const std::optional<raw_response> r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->field("Content-Encoding"), std::nullopt);
  EXPECT_EQ(r->field("Vary"), std::nullopt);
  EXPECT_EQ(r->body, "<!doctype html>\n<title>Docs</title>\n");
  EXPECT_EQ(r->field("ETag"), etag_of(r->body));
}

// A 304 is for the representation the client would get, and ranges count
// its bytes.
TEST_F(server, conditions_and_ranges_apply_to_the_form_sent) {
  if (const std::string missing = missing_encodings({"gzip", "br"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const page_file index;
  // `fields` is zero or more whole header lines, each with its own CR LF; the CR LF added after
  // them ends the head. Each call opens a new connection, so the answers do not depend on one
  // another.
  const auto get = [&](const std::string& fields) {
    raw_connection conn(server_.port());
    EXPECT_TRUE(conn.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n"));
    return conn.read_response();
  };
  const std::optional<raw_response> br = get("Accept-Encoding: br\r\n");
  ASSERT_TRUE(br);
  const std::string br_tag = br->field("ETag").value_or("");
  // The condition is checked after the encoding has been chosen: the br tag matches when br would
  // be sent, and not when gzip or the file itself would, as the next requests show.
  const std::optional<raw_response> same =
      get("Accept-Encoding: br\r\nIf-None-Match: " + br_tag + "\r\n");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(same->field("ETag"), br_tag);
  EXPECT_EQ(same->field("Vary"), "Accept-Encoding");
  EXPECT_EQ(same->field("Content-Encoding"), "br");
  const std::optional<raw_response> other =
      get("Accept-Encoding: gzip\r\nIf-None-Match: " + br_tag + "\r\n");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200) << "the gzip form is not the one the client holds";
  EXPECT_EQ(other->field("Content-Encoding"), "gzip");
  const std::optional<raw_response> held_file =
      get("Accept-Encoding: br\r\nIf-None-Match: " + index.tag + "\r\n");
  ASSERT_TRUE(held_file);
  EXPECT_EQ(held_file->status, 200) << "the client holds the file, not its br form";
  EXPECT_EQ(held_file->field("Content-Encoding"), "br");
  const std::optional<raw_response> plain = get("If-None-Match: " + br_tag + "\r\n");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_TRUE(plain->body == index.bytes);

  // The range is cut from the compressed bytes, so these ten are the start of the br form and the
  // total after the slash is its compressed size.
  const std::optional<raw_response> part = get("Accept-Encoding: br\r\nRange: bytes=0-9\r\n");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->field("Content-Encoding"), "br");
  EXPECT_EQ(part->field("Vary"), "Accept-Encoding");
  EXPECT_TRUE(part->body == br->body.substr(0, 10));
  EXPECT_EQ(part->field("Content-Range"), "bytes 0-9/" + std::to_string(br->body.size()));
  EXPECT_EQ(part->field("ETag"), br_tag);
  // The file's tag does not match the br form, so the range is ignored and the whole form is sent,
  // rather than a part that the client would join to other bytes.
  const std::optional<raw_response> held =
      get("Accept-Encoding: br\r\nRange: bytes=0-9\r\nIf-Range: " + index.tag + "\r\n");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 200) << "If-Range names the file, not its br form";
  EXPECT_TRUE(held->body == br->body);
  // Positions count from 0, so the form's size is the first position past its end: with 100 bytes
  // the last is 99, and "bytes=100-" cannot be met.
  const std::optional<raw_response> past =
      get("Accept-Encoding: br\r\nRange: bytes=" + std::to_string(br->body.size()) + "-\r\n");
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 416);
  EXPECT_EQ(past->field("Content-Range"), "bytes */" + std::to_string(br->body.size()));
  EXPECT_EQ(past->field("Vary"), "Accept-Encoding");
  // Its body is the server's own text, which no encoding compressed.
  EXPECT_EQ(past->field("Content-Encoding"), std::nullopt) << past->head;
  EXPECT_EQ(past->body, "range not satisfiable\n");
}

TEST_F(server, methods_other_than_get_and_head_get_405_naming_them) {
  // BREW is no registered method; it is answered with the same 405 as the known ones.
  for (const std::string_view method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
    raw_connection c(server_.port());
    ASSERT_TRUE(c.send(std::string(method) +
                       " /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
    const std::optional<raw_response> r = c.read_response();
    ASSERT_TRUE(r) << method;
    EXPECT_EQ(r->status, 405) << method;
    EXPECT_EQ(r->field("Allow"), "GET, HEAD") << method;
    EXPECT_EQ(r->body, "method not allowed\n") << method;
  }
}

// On the tests' site, which has a directory with an index and a dot-file.
TEST(test_site, directory_redirect_keeps_the_query) {
  running_server site(SERVE_TEST_SITE_PROGRAM);
  ASSERT_NE(site.port(), 0) << "the server's first line: " << site.first_line();
  // The path is sent back decoded but the query untouched: "%64" is "d", so "/%64ocs?a" leads to
  // "/docs/?a", while "%2F" in a query stays as written. A bare "?" is kept too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/docs", "/docs/"},
      {"/docs?", "/docs/?"},
      {"/docs?v=2&x=%2F", "/docs/?v=2&x=%2F"},
      {"/%64ocs?a", "/docs/?a"},
  };
  // A client of the tests' own, which reads the field as it comes.
  raw_connection c(site.port());
  for (const auto& [target, location] : cases) {
    // The four requests share one connection, so the server has to keep it open after a redirect.
    ASSERT_TRUE(c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) << target;
    const std::optional<raw_response> r = c.read_response();
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 301) << target;
    EXPECT_EQ(r->field("Location"), location) << target;
  }
}

// Starts the site once without the option and once with it and asks for the same file. The refusal
// is an ordinary 404 with the usual text, so it does not tell a client that the file exists.
TEST(test_site, dot_files_are_refused_unless_asked_for) {
  for (const bool asked : {false, true}) {
    running_server site(SERVE_TEST_SITE_PROGRAM, asked ? std::vector<std::string>{"--dot-files"}
                                                       : std::vector<std::string>{});
    ASSERT_NE(site.port(), 0) << "the server's first line: " << site.first_line();
    auto c = client(site);
    const auto res = c.Get("/.secret");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, asked ? 200 : 404) << (asked ? "with" : "without") << " --dot-files";
    EXPECT_EQ(res->body, asked ? "not for the web\n" : "not found\n");
  }
}

}  // namespace
