/*
 * Reaches its assets through a distinct function name, so dump_both can call one_assets() too.
 */
#include "assets_tree.hpp"

const builtin_tree::tree& two_assets() { return assets; }
