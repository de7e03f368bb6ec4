// The tree data, as the generator defines it for --variable data.
#pragma once

#include <builtin_tree/tree.hpp>

extern const builtin_tree::tree data;
