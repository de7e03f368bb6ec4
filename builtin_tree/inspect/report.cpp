/*
 * Turns what was found in a file into the strings the command prints; nothing is written from
 * here. The text and the JSON run over the same data in the same order: trees_text() and
 * trees_json() over all trees, entries_text() and entries_json() over the run of entries that a
 * subtree marks out. Totals are not stored in a tree but gathered from its entries by count() each
 * time. tree_json() describes a tree in both JSON reports, so the two cannot drift apart.
 */
#include "report.hpp"

#include <algorithm>

#include "src/utf8.hpp"
#include "walk/escape.hpp"

namespace builtin_tree::inspect {

namespace {

using gen::printable;

// Two lowercase digits a byte, the high half first: the byte 0xAF gives "af". The cast to unsigned
// matters where char is signed, as a negative value would index outside the digits.
std::string hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += "0123456789abcdef"[b >> 4U];
    out += "0123456789abcdef"[b & 15U];
  }
  return out;
}

// The directories below the root and the files of a tree.
struct counts {
  std::size_t files = 0;
  std::size_t directories = 0;
  bool digests = false;
  std::array<bool, encoding_names.size()> forms{};
};

// Adds up a tree's entries, leaving out entry 0, which is the root. A tree counts as having
// digests, or a form, as soon as one of its files has it.
counts count(const tree_read& tree) {
  counts c;
  for (std::size_t i = 1; i < tree.entries.size(); ++i) {
    const tree_entry& e = tree.entries[i];
    if (e.is_dir) {
      ++c.directories;
      continue;
    }
    ++c.files;
    c.digests = c.digests || !e.digest.empty();
    for (std::size_t f = 0; f < encoding_names.size(); ++f) {
      c.forms.at(f) = c.forms.at(f) || !e.forms.at(f).bytes.empty();
    }
  }
  // A live tree has no files here to look at, so whether it has digests comes from its
  // description.
  if (tree.live) c.digests = tree.description.digest != gen::digest_kind::none;
  return c;
}

// The names of the forms in use, in the order of encoding_names, with a space between them, or
// "none".
std::string forms_text(const counts& c) {
  std::string out;
  for (std::size_t f = 0; f < encoding_names.size(); ++f) {
    if (!c.forms.at(f)) continue;
    if (!out.empty()) out += ' ';
    out += encoding_names.at(f);
  }
  return out.empty() ? "none" : out;
}

// For fields where empty means absent: the result is then the bare word null, not a quoted string.
std::string json_or_null(std::string_view text) {
  return text.empty() ? "null" : json_string(text);
}

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) {
    // The opening bracket is one byte, so a longer string means that an item has already been
    // added and a comma is due.
    if (out.size() > 1) out += ", ";
    out += json_string(item);
  }
  return out + "]";
}

// One tree as a JSON object without a newline. `number` counts from 1. The "live" member is null
// for a tree that holds its files, and an object for one that names directories, so a script can
// tell the kinds apart by it.
std::string tree_json(const found_tree& t, std::size_t number) {
  const counts c = count(t.tree);
  std::string forms = "[";
  for (std::size_t f = 0; f < encoding_names.size(); ++f) {
    if (!c.forms.at(f)) continue;
    if (forms.size() > 1) forms += ", ";
    forms += json_string(encoding_names.at(f));
  }
  forms += "]";
  std::string live = "null";
  if (t.tree.live) {
    // An absent prefix becomes null while an empty one stays "", so the difference survives in the
    // output.
    const gen::live_description& d = t.tree.description;
    live = "{\"base\": " + json_string(d.base) + ", \"dirs\": " + json_list(d.dirs) +
           ", \"exclude\": " + json_list(d.patterns) +
           ", \"prefix\": " + (d.prefix ? json_string(*d.prefix) : "null") +
           ", \"follow_symlinks\": " + (d.follow_links ? "true" : "false") + "}";
  }
  return "{\"number\": " + std::to_string(number) + ", \"symbol\": " + json_or_null(t.symbol) +
         ", \"variable\": " + json_or_null(t.variable) + ", \"name\": " + json_or_null(t.name) +
         ", \"section\": " + json_or_null(t.section) + ", \"offset\": " + std::to_string(t.offset) +
         ", \"size\": " + std::to_string(t.tree.size) + ", \"files\": " + std::to_string(c.files) +
         ", \"directories\": " + std::to_string(c.directories) +
         ", \"digests\": " + (c.digests ? "true" : "false") + ", \"forms\": " + forms +
         ", \"live\": " + live + "}";
}

// The tree's name in a listing: its variable, else its symbol.
std::string title(const found_tree& t) {
  if (!t.name.empty()) return printable(t.name);
  if (!t.symbol.empty()) return "symbol " + printable(t.symbol);
  // Both are missing where the symbols were stripped; such a tree can still be chosen by its
  // number.
  return "(no symbol: found by its mark)";
}

}  // namespace

std::string fault_text(const gen::failure& fault) {
  return fault.path.empty() ? fault.reason : gen::message(fault);
}

std::string json_string(std::string_view bytes) {
  // Bytes that are not UTF-8 are made printable as a whole first, and the result still passes
  // through the loop below, so any backslash or quote in it is escaped for JSON as well.
  const std::string text = valid_utf8(bytes) ? std::string(bytes) : printable(bytes);
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u00";
      out += "0123456789abcdef"[b >> 4U];
      out += "0123456789abcdef"[b & 15U];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A heading with the count of sound trees, a block for each of them, then a line for each damaged
// one. Damaged trees are neither counted in the heading nor numbered, so the numbers shown are the
// ones that --tree takes.
std::string trees_text(std::string_view file, const image& img, const trees_found& found) {
  std::string out = printable(file) + ": " + img.format + ", " +
                    std::to_string(found.trees.size()) +
                    (found.trees.size() == 1 ? " tree\n" : " trees\n");
  for (std::size_t i = 0; i < found.trees.size(); ++i) {
    const found_tree& t = found.trees[i];
    const counts c = count(t.tree);
    out += "tree " + std::to_string(i + 1) + ": " + title(t) + "\n";
    // Shown only where it differs from the name, which the title already gives.
    if (t.variable != t.name) out += "  variable: " + printable(t.variable) + "\n";
    if (!t.symbol.empty()) out += "  symbol: " + printable(t.symbol) + "\n";
    if (!t.section.empty()) out += "  section: " + printable(t.section) + "\n";
    out += "  offset: " + std::to_string(t.offset) + "\n";
    out += "  size: " + std::to_string(t.tree.size) + " bytes\n";
    if (t.tree.live) {
      const gen::live_description& d = t.tree.description;
      out += "  live: yes, read from its directories when the program asks\n";
      out += "  base: " + printable(d.base) + "\n";
      for (const std::string& dir : d.dirs) out += "  dir: " + printable(dir) + "\n";
      for (const std::string& pattern : d.patterns)
        out += "  exclude: " + printable(pattern) + "\n";
      if (d.prefix) out += "  prefix: " + printable(*d.prefix) + "\n";
      out += std::string("  follow symlinks: ") + (d.follow_links ? "yes" : "no") + "\n";
      out += std::string("  digests: ") + (c.digests ? "sha256" : "none") + "\n";
      // The lines on files, directories and forms are left out for a live tree, as zeros there
      // would look like an empty tree.
      continue;
    }
    out += "  files: " + std::to_string(c.files) + "\n";
    out += "  directories: " + std::to_string(c.directories) + "\n";
    out += std::string("  digests: ") + (c.digests ? "sha256" : "none") + "\n";
    out += "  forms: " + forms_text(c) + "\n";
  }
  for (const damaged_tree& d : found.damaged) {
    out +=
        "damaged tree: " + (d.name.empty() ? "symbol " + printable(d.symbol) : printable(d.name)) +
        " at offset " + std::to_string(d.offset) + ": " + fault_text(d.fault) + "\n";
  }
  return out;
}

// A single line of JSON that ends in a newline. Both lists are present even when empty, so a
// script need not test for them.
std::string trees_json(std::string_view file, const image& img, const trees_found& found) {
  std::string out = "{\"file\": " + json_string(file) + ", \"format\": " + json_string(img.format) +
                    ", \"trees\": [";
  for (std::size_t i = 0; i < found.trees.size(); ++i) {
    if (i != 0) out += ", ";
    out += tree_json(found.trees[i], i + 1);
  }
  out += "], \"damaged\": [";
  for (std::size_t i = 0; i < found.damaged.size(); ++i) {
    const damaged_tree& d = found.damaged[i];
    if (i != 0) out += ", ";
    // A fault of the tree as a whole has an empty path, which becomes null here.
    out += "{\"symbol\": " + json_string(d.symbol) + ", \"variable\": " + json_or_null(d.variable) +
           ", \"name\": " + json_or_null(d.name) + ", \"offset\": " + std::to_string(d.offset) +
           ", \"path\": " + json_or_null(d.fault.path) +
           ", \"reason\": " + json_string(d.fault.reason) + "}";
  }
  return out + "]}\n";
}

std::string entries_text(const found_tree& tree, subtree part) {
  const std::vector<tree_entry>& entries = tree.tree.entries;
  std::string out;
  // A directory is not listed itself, only what lies below it; a file is its own single line. A
  // directory at 3 with end 7 lists 4 to 6, and an empty one at 3 has end 4 and lists nothing.
  const std::size_t first = entries[part.entry].is_dir ? part.entry + 1 : part.entry;
  // The sizes are measured in a first pass so that they line up on the right: with 7 and 1200 the
  // width is 4 and the 7 gets three spaces. It starts at 1 for the "-" of a directory. The padding
  // below subtracts unsigned numbers, so both passes must cover the same entries.
  std::size_t width = 1;
  for (std::size_t i = first; i < part.end; ++i) {
    width = std::max(width, std::to_string(entries[i].content.size()).size());
  }
  for (std::size_t i = first; i < part.end; ++i) {
    const tree_entry& e = entries[i];
    std::string size = e.is_dir ? "-" : std::to_string(e.content.size());
    out += e.is_dir ? "d " : "f ";
    out += std::string(width - size.size(), ' ') + size + " ";
    out += e.digest.empty() ? std::string("-") : hex(e.digest);
    std::string forms;
    for (std::size_t f = 0; f < encoding_names.size(); ++f) {
      // No bytes means that the file lacks this form; the reader refuses a form of size 0, so the
      // two cannot be confused.
      if (e.forms.at(f).bytes.empty()) continue;
      if (!forms.empty()) forms += ',';
      forms += std::string(encoding_names.at(f)) + ":" + std::to_string(e.forms.at(f).bytes.size());
    }
    out.append(" ").append(forms.empty() ? "-" : forms).append(" ").append(printable(e.path));
    out.append(e.is_dir ? "/\n" : "\n");
  }
  return out;
}

// The tree's own object, then the same entries in the same order as entries_text(). Each entry has
// the same members whether it is a file or a directory, with null where one does not apply.
std::string entries_json(std::string_view file, const found_tree& tree, std::size_t number,
                         subtree part) {
  const std::vector<tree_entry>& entries = tree.tree.entries;
  std::string out = "{\"file\": " + json_string(file) + ", \"tree\": " + tree_json(tree, number) +
                    ", \"entries\": [";
  const std::size_t first = entries[part.entry].is_dir ? part.entry + 1 : part.entry;
  for (std::size_t i = first; i < part.end; ++i) {
    const tree_entry& e = entries[i];
    if (i != first) out += ", ";
    out += "{\"path\": " + json_string(e.path);
    if (e.is_dir) {
      // This counts the directory's direct children, not everything below it.
      out += ", \"type\": \"directory\", \"entries\": " + std::to_string(e.children) +
             ", \"size\": null, \"sha256\": null, \"forms\": null}";
      continue;
    }
    out +=
        ", \"type\": \"file\", \"entries\": null, \"size\": " + std::to_string(e.content.size()) +
        ", \"sha256\": " + (e.digest.empty() ? "null" : json_string(hex(e.digest))) +
        ", \"forms\": [";
    // The index cannot tell whether a comma is due, since forms that the file lacks are skipped.
    bool any = false;
    for (std::size_t f = 0; f < encoding_names.size(); ++f) {
      const form& fm = e.forms.at(f);
      if (fm.bytes.empty()) continue;
      if (any) out += ", ";
      any = true;
      out += "{\"encoding\": " + json_string(encoding_names.at(f)) +
             ", \"size\": " + std::to_string(fm.bytes.size()) +
             ", \"sha256\": " + (fm.digest.empty() ? "null" : json_string(hex(fm.digest))) + "}";
    }
    out += "]}";
  }
  return out + "]}\n";
}

}  // namespace builtin_tree::inspect
