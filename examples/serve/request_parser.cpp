#include "request_parser.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <cstddef>

#include "url.hpp"

namespace serve {

namespace {

// A field that HTTP reads as a list, its values joined as one.
void append_to_list(std::string& list, std::string_view value) {
  if (!list.empty()) list += ", ";
  list += value;
}

std::string_view trim(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The status for a request whose Transfer-Encoding is `codings`, or 0 when
// its body is chunked after codings that are known. A body that is not
// chunked last has no length that the server can tell (400); one coded in a
// way the server does not know, it cannot take (501). The body is
// discarded, so the other codings need no decoding.
int transfer_coding_status(std::string_view codings) {
  using boost::beast::iequals;
  std::size_t chunked = 0;
  std::string_view last;
  bool known = true;
  while (!codings.empty()) {
    const std::size_t comma = codings.find(',');
    const std::string_view element = trim(codings.substr(0, comma));
    codings = comma == std::string_view::npos ? std::string_view() : codings.substr(comma + 1);
    if (element.empty()) continue;
    // A coding's parameters do not change what it is.
    const std::string_view coding = trim(element.substr(0, element.find(';')));
    last = coding;
    if (iequals(coding, "chunked")) {
      ++chunked;
    } else if (!iequals(coding, "gzip") && !iequals(coding, "x-gzip") &&
               !iequals(coding, "deflate") && !iequals(coding, "compress") &&
               !iequals(coding, "x-compress")) {
      known = false;
    }
  }
  if (chunked != 1 || !iequals(last, "chunked")) return 400;
  return known ? 0 : 501;
}

}  // namespace

request_parser::request_parser(const request_limits& limits) : limits_(limits) {
  header_limit(limits.header);
  body_limit(limits.body);
}

request request_parser::view() const {
  return {.method = method_,
          .target = target_,
          .if_match = if_match_,
          .if_none_match = if_none_match_,
          .range = range_,
          .if_range = if_range_,
          .accept_encoding = accept_encoding_};
}

void request_parser::refuse(int status, error_code& ec) {
  refusal_ = status;
  // Setting an error is what stops the parse. The code is the same for a 414 and a 431, so the
  // caller must ask refusal() before it reads the error.
  ec = boost::beast::http::error::header_limit;
}

void request_parser::on_request_impl(verb /*method*/, string_view method_text, string_view target,
                                     int version, error_code& ec) {
  if (target.size() > limits_.target) return refuse(414, ec);
  // The spaces, the version and the line's end: " HTTP/1.1\r\n" and one.
  header_bytes_ = method_text.size() + target.size() + 12;
  method_ = method_text;
  target_ = target;
  version_ = version;
}

void request_parser::on_response_impl(int /*status*/, string_view /*reason*/, int /*version*/,
                                      error_code& /*ec*/) {}

void request_parser::on_field_impl(field name, string_view name_text, string_view value,
                                   error_code& ec) {
  // ": " and the line's end besides the name and the value.
  header_bytes_ += name_text.size() + value.size() + 4;
  if (++fields_ > limits_.fields || name_text.size() + value.size() > limits_.field ||
      header_bytes_ > limits_.header) {
    return refuse(431, ec);
  }
  switch (name) {
    case field::host:
      ++hosts_;
      valid_hosts_ = valid_hosts_ && valid_host(value);
      break;
    case field::transfer_encoding:
      has_transfer_encoding_ = true;
      append_to_list(transfer_encoding_, value);
      break;
    case field::expect:
      expects_continue_ = version_ >= 11 && boost::beast::iequals(trim(value), "100-continue");
      break;
    case field::if_match:
      append_to_list(if_match_, value);
      break;
    case field::if_none_match:
      append_to_list(if_none_match_, value);
      break;
    case field::range:
      append_to_list(range_, value);
      break;
    case field::if_range:
      append_to_list(if_range_, value);
      break;
    case field::accept_encoding:
      append_to_list(accept_encoding_, value);
      break;
    default:
      break;
  }
}

void request_parser::on_header_impl(error_code& ec) {
  if (!valid_hosts_ || hosts_ > 1 || (hosts_ == 0 && version_ >= 11)) return refuse(400, ec);
  if (!has_transfer_encoding_) return;
  // Beside a Content-Length, which another hop may have framed the body by,
  // Beast refuses a Transfer-Encoding that ends with chunked; any other is
  // refused here, with a Content-Length or without.
  if (const int status = transfer_coding_status(transfer_encoding_); status != 0) {
    return refuse(status, ec);
  }
  close_after_ = version_ < 11;
}

void request_parser::on_body_init_impl(const boost::optional<std::uint64_t>& /*length*/,
                                       error_code& /*ec*/) {}

std::size_t request_parser::on_body_impl(string_view body, error_code& /*ec*/) {
  return body.size();
}

void request_parser::on_chunk_header_impl(std::uint64_t /*size*/, string_view /*extensions*/,
                                          error_code& /*ec*/) {}

std::size_t request_parser::on_chunk_body_impl(std::uint64_t /*remain*/, string_view body,
                                               error_code& /*ec*/) {
  return body.size();
}

void request_parser::on_finish_impl(error_code& /*ec*/) {}

}  // namespace serve
