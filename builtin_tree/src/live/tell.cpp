// Built in both modes: a library without the live mode tells, too, why it
// fails a live tree's calls.
#include <cstdio>

#include "live.hpp"

namespace builtin_tree::live {

void tell(std::string_view why) {
  // One call, so that another thread's output does not split the line.
  static_cast<void>(std::fprintf(stderr, "builtin_tree (live): %.*s\n",
                                 static_cast<int>(why.size()), why.data()));
}

}  // namespace builtin_tree::live
