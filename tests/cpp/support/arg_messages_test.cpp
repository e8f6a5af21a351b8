/*
 * Pins the exact wording of the messages for badly formed calls: arguments missing, too many,
 * unknown or given twice. The expected strings are compared whole, so a changed comma or plural
 * fails a test. The message functions take a finished display name such as "F()", which
 * callable_display_name builds from an owner and a method name.
 */
#include "support/arg_messages.hpp"

#include <gtest/gtest.h>

namespace quarl {
namespace {

TEST(ArgMessages, MissingNamesAreJoinedLikeEnglish) {
  struct Case {
    std::vector<std::string_view> missing;
    const char* expected;
  };
  // One name stands alone and takes the singular "argument"; two are joined by "and" without a
  // comma; from three on, a comma also precedes "and".
  const Case cases[] = {
      {{"query"}, "Graph.execute() missing 1 required positional argument: 'query'"},
      {{"to_node", "rel_type"},
       "Graph.execute() missing 2 required positional arguments: 'to_node' and 'rel_type'"},
      {{"from_node", "to_node", "rel_type"},
       "Graph.execute() missing 3 required positional arguments: 'from_node', 'to_node', and "
       "'rel_type'"},
      {{"a", "b", "c", "d"},
       "Graph.execute() missing 4 required positional arguments: 'a', 'b', 'c', and 'd'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(missing_arguments_message("Graph.execute()", c.missing), c.expected);
  }
}

TEST(ArgMessages, TooManyPositional) {
  struct Case {
    // Equal required and total give one number; when they differ, as in {1, 2, 3}, the text
    // becomes "from 1 to 2".
    size_t required, total, given;
    const char* expected;
  };
  // Only the given count decides between "was" and "were"; the parameter
  // count always reads "positional arguments".
  const Case cases[] = {
      {1, 1, 2, "F() takes 1 positional arguments but 2 were given"},
      {2, 2, 3, "F() takes 2 positional arguments but 3 were given"},
      {0, 0, 1, "F() takes 0 positional arguments but 1 was given"},
      {1, 2, 3, "F() takes from 1 to 2 positional arguments but 3 were given"},
      {0, 1, 2, "F() takes from 0 to 1 positional arguments but 2 were given"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(too_many_positional_message("F()", c.required, c.total, c.given), c.expected);
  }
}

TEST(ArgMessages, KeywordsAndNames) {
  EXPECT_EQ(callable_display_name("Graph", "on_execute"), "Graph.on_execute()");
  // An empty owner drops the dot as well as the name.
  EXPECT_EQ(callable_display_name("", "execute"), "execute()");
  EXPECT_EQ(unexpected_keyword_message("Graph.execute()", "foo"),
            "Graph.execute() got an unexpected keyword argument 'foo'");
  EXPECT_EQ(multiple_values_message("Graph.execute()", "query"),
            "Graph.execute() got multiple values for argument 'query'");
}

}  // namespace
}  // namespace quarl
