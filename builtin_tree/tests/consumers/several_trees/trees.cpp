// trees NAME: prints the tree NAME whole (see dump.hpp), one of the three
// that this program holds.
#include <iostream>
#include <string_view>

#include "assets_tree.hpp"
#include "data_tree.hpp"
#include "dump.hpp"
#include "made_tree.hpp"

int main(int argc, char** argv) {
  const std::string_view name = argc == 2 ? argv[1] : "";
  if (name == "data") return dump_whole(data);
  if (name == "assets") return dump_whole(assets);
  if (name == "made") return dump_whole(made);
  std::cerr << "usage: trees data|assets|made\n";
  return 2;
}
