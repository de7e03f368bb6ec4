/*
 * Gathers what view() hands on from the callbacks that Beast's basic_parser makes as it reads: the
 * request line first, then each field, then the body, whose bytes are reported as consumed and not
 * stored. The base parser enforces the limits on the whole header and the body; those on the
 * target, a single field and the number of fields are checked here. The field count and the joined
 * lists only grow, so a parser takes one message.
 */
#include "request_parser.hpp"

#include <boost/beast/http/error.hpp>

namespace serve {

namespace {

// A field that HTTP reads as a list, its values joined as one.
void append_to_list(std::string& list, std::string_view value) {
  if (!list.empty()) list += ", ";
  list += value;
}

}  // namespace

request_parser::request_parser(const request_limits& limits) : limits_(limits) {
  header_limit(limits.header);
  body_limit(limits.body);
}

request request_parser::view() const {
  return {.method = method_,
          .target = target_,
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
  method_ = method_text;
  target_ = target;
  version_ = version;
}

void request_parser::on_response_impl(int /*status*/, string_view /*reason*/, int /*version*/,
                                      error_code& /*ec*/) {}

void request_parser::on_field_impl(field name, string_view name_text, string_view value,
                                   error_code& ec) {
  // Counted before the comparison, so with a limit of 100 the 101st field is refused; fields that
  // are not kept below count too.
  if (++fields_ > limits_.fields || name_text.size() + value.size() > limits_.field) {
    return refuse(431, ec);
  }
  switch (name) {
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

void request_parser::on_header_impl(error_code& /*ec*/) {}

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
