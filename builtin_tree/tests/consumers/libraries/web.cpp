/*
 * Returns a reference to app::data itself, so no tree is copied.
 */
#include "app/data_tree.hpp"

const builtin_tree::tree& web_tree() { return app::data; }
