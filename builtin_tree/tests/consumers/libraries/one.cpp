/*
 * Returns its assets by reference, so callers need not include assets_tree.hpp.
 */
#include "assets_tree.hpp"

const builtin_tree::tree& one_assets() { return assets; }
