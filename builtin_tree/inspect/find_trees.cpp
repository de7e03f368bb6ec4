#include "find_trees.hpp"

#include <algorithm>
#include <map>

#include "layout/table.hpp"

namespace builtin_tree::inspect {

namespace {

// The C++ name of an Itanium symbol: a global name as it is, a nested one
// _ZN <length><name>... E.
std::string itanium_variable(std::string_view symbol) {
  if (!symbol.starts_with("_ZN") || !symbol.ends_with('E')) return std::string(symbol);
  std::string_view rest = symbol.substr(3, symbol.size() - 4);
  std::string out;
  while (!rest.empty()) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 6 && rest[digits] >= '0' && rest[digits] <= '9') {
      length = length * 10 + static_cast<std::size_t>(rest[digits] - '0');
      ++digits;
    }
    if (digits == 0 || length > rest.size() - digits) return {};
    if (!out.empty()) out += "::";
    out.append(rest.substr(digits, length));
    rest.remove_prefix(digits + length);
  }
  return out;
}

// The C++ name of an MSVC symbol ?name@scopes@@3V...: its names innermost
// first, each seen before (of the first ten) a digit.
std::string msvc_variable(std::string_view symbol) {
  std::vector<std::string_view> seen;
  std::vector<std::string_view> parts;
  std::string_view rest = symbol.substr(1);
  while (!rest.empty() && rest.front() != '@') {
    if (rest.front() >= '0' && rest.front() <= '9') {
      const auto i = static_cast<std::size_t>(rest.front() - '0');
      if (i >= seen.size()) return {};
      parts.push_back(seen[i]);
      rest.remove_prefix(1);
      continue;
    }
    const std::size_t end = rest.find('@');
    if (end == std::string_view::npos) return {};
    parts.push_back(rest.substr(0, end));
    if (seen.size() < 10) seen.push_back(parts.back());
    rest.remove_prefix(end + 1);
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += "::";
    out.append(*it);
  }
  return out;
}

// Whether a tree whose variable lies at `inner` lies in a file's content of
// `outer`: a tree laid into a tree is that file's bytes, not the program's.
bool inside_content(const found_tree& outer, std::uint64_t region_offset, std::uint64_t inner) {
  return std::any_of(
      outer.tree.contents.begin(), outer.tree.contents.end(), [&](const auto& range) {
        return inner >= region_offset + range.first && inner < region_offset + range.second;
      });
}

}  // namespace

std::string variable_of(const gen::target& t, std::string_view symbol) {
  gen::target as = t;
  as.abi = symbol.starts_with('?') ? gen::cxx_abi::msvc : gen::cxx_abi::itanium;
  std::string variable;
  if (as.abi == gen::cxx_abi::msvc) {
    variable = msvc_variable(symbol);
  } else {
    // Mach-O and 32-bit x86 Windows put an underscore before every C name.
    const std::string_view underscore = gen::symbol_name(as, "x") == "_x" ? "_" : "";
    if (!symbol.starts_with(underscore)) return {};
    variable = itanium_variable(symbol.substr(underscore.size()));
  }
  // Only a name the generator would give the symbol.
  if (variable.empty() || !gen::variable_fault(variable).empty() ||
      gen::symbol_name(as, variable) != symbol) {
    return {};
  }
  return variable;
}

std::string_view name_in_program(std::string_view variable) {
  constexpr std::string_view hidden = "builtin_tree::embedded_";
  constexpr std::size_t tag = 16;
  if (!variable.starts_with(hidden) || variable.size() < hidden.size() + tag + 2) return variable;
  const std::string_view rest = variable.substr(hidden.size());
  if (rest.substr(0, tag).find_first_not_of("0123456789abcdef") != std::string_view::npos ||
      rest.substr(tag, 2) != "::") {
    return variable;
  }
  return rest.substr(tag + 2);
}

trees_found find_trees(std::string_view file, const image& img) {
  trees_found out;
  // What reading costs, in bytes read: the trees of a file lie apart, each
  // read once, or inside another's files, so that theirs cost a few times
  // the file's size at most. More marks than that are not followed, which
  // keeps a file made of marks that lead to one large table from costing
  // the square of its size.
  std::uint64_t cost = 0;
  const std::uint64_t budget = 4 * static_cast<std::uint64_t>(file.size()) + 65536;
  // By their offsets in the file, each once: what a symbol names first.
  std::map<std::uint64_t, found_tree> found;
  std::map<std::uint64_t, std::uint64_t> region_offset_of;
  const auto region_bytes = [&](const region& r) { return file.substr(r.offset, r.size); };
  for (const symbol& s : img.symbols) {
    const region& where = img.regions[s.region];
    const std::uint64_t offset = where.offset + s.offset;
    if (found.contains(offset)) continue;
    if (cost > budget) break;
    const std::string variable = variable_of(img.target, s.name);
    found_tree tree{s.name,     variable, std::string(name_in_program(variable)),
                    where.name, offset,   {}};
    if (gen::status fault =
            read_tree(region_bytes(where), s.offset, where.order, tree.tree, cost)) {
      // Told where the symbol says it is a tree: by the mark, or by its
      // type, which an MSVC name spells.
      const std::string_view bytes = region_bytes(where);
      const bool marked = s.offset <= bytes.size() &&
                          bytes.substr(s.offset)
                              .substr(std::min<std::size_t>(gen::mark_at, bytes.size() - s.offset))
                              .starts_with(gen::tree_mark);
      if (marked || (s.name.starts_with('?') && !tree.variable.empty())) {
        out.damaged.push_back({s.name, tree.variable, tree.name, offset, *fault});
      }
      continue;
    }
    region_offset_of.emplace(offset, where.offset);
    found.emplace(offset, std::move(tree));
  }
  for (const region& where : img.regions) {
    const std::string_view bytes = region_bytes(where);
    for (std::size_t hit = bytes.find(gen::tree_mark); hit != std::string_view::npos;
         hit = bytes.find(gen::tree_mark, hit + 1)) {
      if (hit < gen::mark_at) continue;
      const std::uint64_t at = hit - gen::mark_at;
      // A variable is aligned to 8 in memory.
      if ((where.address + at) % 8 != 0 || found.contains(where.offset + at)) continue;
      if (cost > budget) break;
      found_tree tree{"", "", "", where.name, where.offset + at, {}};
      if (read_tree(bytes, at, where.order, tree.tree, cost)) continue;
      region_offset_of.emplace(tree.offset, where.offset);
      found.emplace(tree.offset, std::move(tree));
    }
  }
  std::vector<std::uint64_t> nested;
  for (const auto& entry : found) {
    const std::uint64_t offset = entry.first;
    if (entry.second.symbol.empty() &&
        std::any_of(found.begin(), found.end(), [&](const auto& other) {
          return other.first != offset &&
                 inside_content(other.second, region_offset_of.at(other.first), offset);
        })) {
      nested.push_back(offset);
    }
  }
  for (const std::uint64_t offset : nested) found.erase(offset);
  for (auto& [offset, tree] : found) out.trees.push_back(std::move(tree));
  return out;
}

}  // namespace builtin_tree::inspect
