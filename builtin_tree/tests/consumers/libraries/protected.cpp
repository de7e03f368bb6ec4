/*
 * Exposes data only as an untyped address, enough to compare identity.
 */
#include "data_tree.hpp"

const void* tree_address() { return &data; }
