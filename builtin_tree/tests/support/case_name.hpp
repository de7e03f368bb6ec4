// The name of each case of a parameterised test, for INSTANTIATE_TEST_SUITE_P:
// CTest lists and selects a case by what it is, not by its index.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_CASE_NAME_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_CASE_NAME_HPP

#include <gtest/gtest.h>

#include <string>

namespace builtin_tree::testing {

// Names a case by its `name` member.
struct by_name {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_CASE_NAME_HPP
