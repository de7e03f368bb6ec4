/*
 * Picks the stored encoding of a file that best suits an Accept-Encoding field. choose_encoding()
 * has weights_of() split the field into weights, read by weight_of() as whole thousandths so that
 * they compare exactly, and then weighs the encodings the file has against each other and against
 * identity. An empty result means that no encoding was picked, and malformed input leads to a
 * refusal rather than an error.
 */
#include "accept_encoding.hpp"

#include <array>
#include <cstddef>

namespace serve {

namespace {

constexpr std::string_view spaces = " \t";

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(spaces);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(spaces) - start + 1);
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A weight in thousandths, as HTTP writes one: "0", "1", or up to three
// decimals after "0." or "1." (no more than 1); -1 where malformed.
int weight_of(std::string_view q) {
  if (q.empty() || (q.front() != '0' && q.front() != '1')) return -1;
  int thousandths = (q.front() - '0') * 1000;
  if (q.size() == 1) return thousandths;
  // Five characters leave room for three decimals; "0." passes as 0.
  if (q[1] != '.' || q.size() > 5) return -1;
  int scale = 100;
  for (const char digit : q.substr(2)) {
    if (digit < '0' || digit > '9') return -1;
    // "0.25" gives 0 + 2 * 100 + 5 * 10 = 250; "1.001" gives 1001, which the return below turns
    // into -1.
    thousandths += (digit - '0') * scale;
    scale /= 10;
  }
  return thousandths > 1000 ? -1 : thousandths;
}

// The weights the field gives: each encoding's, identity's and "*"'s; -1
// where it names none.
struct weights {
  // Indexed by the value of builtin_tree::encoding. -1 must stay distinct from 0, which is a
  // refusal.
  std::array<int, 3> encodings{-1, -1, -1};
  int identity = -1;
  int any = -1;
};

weights weights_of(std::string_view field) {
  weights w;
  while (!field.empty()) {
    const std::size_t comma = field.find(',');
    std::string_view element = field.substr(0, comma);
    // Without a comma the rest is dropped whole: npos + 1 would wrap to 0 and the loop would never
    // end.
    field.remove_prefix(comma == std::string_view::npos ? field.size() : comma + 1);
    const std::size_t semicolon = element.find(';');
    const std::string_view name = trimmed(element.substr(0, semicolon));
    if (name.empty()) continue;
    int weight = 1000;
    if (semicolon != std::string_view::npos) {
      const std::string_view parameter = trimmed(element.substr(semicolon + 1));
      const bool is_q = parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
                        parameter[1] == '=';
      // Anything but a single well-formed q refuses the encoding: "gzip;q=2" and "gzip;q=0.5;x=1"
      // both end up as 0.
      weight = is_q ? weight_of(parameter.substr(2)) : -1;
      if (weight < 0) weight = 0;
    }
    if (name == "*") {
      w.any = weight;
    } else if (same_name(name, "identity")) {
      w.identity = weight;
    } else if (same_name(name, "x-gzip")) {
      // An alias that shares gzip's slot; where a field names both, the later one counts.
      w.encodings[static_cast<std::size_t>(builtin_tree::encoding::gzip)] = weight;
    } else {
      for (const auto e : {builtin_tree::encoding::gzip, builtin_tree::encoding::br,
                           builtin_tree::encoding::zstd}) {
        if (same_name(name, builtin_tree::encoding_name(e))) {
          w.encodings.at(static_cast<std::size_t>(e)) = weight;
        }
      }
    }
  }
  return w;
}

}  // namespace

std::optional<builtin_tree::encoding> choose_encoding(std::string_view accept_encoding,
                                                      const builtin_tree::entry& file) noexcept {
  if (trimmed(accept_encoding).empty()) return std::nullopt;
  const weights w = weights_of(accept_encoding);
  std::optional<builtin_tree::encoding> best;
  int best_weight = 0;
  for (const auto e :
       {builtin_tree::encoding::gzip, builtin_tree::encoding::br, builtin_tree::encoding::zstd}) {
    if (!file.has(e)) continue;
    int weight = w.encodings.at(static_cast<std::size_t>(e));
    // "*" stands in only for encodings not named: in "gzip;q=0, *" gzip stays refused and br gets
    // 1000.
    if (weight < 0) weight = w.any;
    if (weight <= 0) continue;
    // Equal weights go to the smaller body, and equal sizes to the encoding tried first.
    if (!best || weight > best_weight ||
        (weight == best_weight && file.encoded(e).size() < file.encoded(*best).size())) {
      best = e;
      best_weight = weight;
    }
  }
  // Identity takes the weight of "*" where the field does not name it; with
  // neither, it is acceptable at any weight but takes no precedence.
  const int identity = w.identity >= 0 ? w.identity : w.any;
  // Identity must weigh strictly more to win: "gzip;q=0.5, identity;q=0.8" yields none, while with
  // "*;q=0.5" both weigh 500 and the encoding is kept.
  if (best && identity > best_weight) return std::nullopt;
  return best;
}

}  // namespace serve
