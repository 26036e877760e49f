#include "rules/modifiers/removeparam_modifier.h"

#include <gtest/gtest.h>

#include "tests/rules/rules_error.h"

namespace veq {
namespace {

TEST(RemoveParamModifierTest, RemovesParameters) {
  const struct {
    const char* value;
    const char* url;
    const char* expected;
  } cases[] = {
      // A plain name.
      {"utm_source", "/p?utm_source=x&id=1#top", "/p?id=1#top"},
      {"utm_source", "/p?utm_source=x", "/p"},
      {"id", "/p?id", "/p"},         // tested as "id="
      {"id", "/p?ID=1", "/p?ID=1"},  // case-sensitive
      {"id", "/p?idx=1&xid=2", "/p?idx=1&xid=2"},
      {"a.b", "/p?a.b=1&axb=2", "/p?axb=2"},  // the name is escaped
      {"a", "/p?a=1&b=2&a=3", "/p?b=2"},
      {"x", "/p?a=1&&b=2", "/p?a=1&b=2"},  // an empty parameter counts as a change
      {"x", "/p?a=1&b=2#f", "/p?a=1&b=2#f"},
      {"a", "/p?%61=1&b=2", "/p?b=2"},  // tested decoded too
      {"a", "/p?%zz&a=1", "/p?%zz"},    // one that does not decode is tested as written
      // Negated: keep only what matches.
      {"~id", "/p?utm_source=x&id=1#top", "/p?id=1#top"},
      {"~id", "/p?a=1&b=2", "/p"},
      {"~/^(id|q)=/", "/p?a=1&q=s&id=2", "/p?q=s&id=2"},
      // Regular expressions.
      {"/^utm_/i", "/p?UTM_MEDIUM=a&x=1", "/p?x=1"},
      {"/^utm_/", "/p?UTM_MEDIUM=a&x=1", "/p?UTM_MEDIUM=a&x=1"},
      {"/a|b/", "/p?a=1&b=2&c=3", "/p?c=3"},
      {"/(/", "/p?a=1", "/p?a=1"},  // does not compile: removes nothing
      // A bare $removeparam drops the query and the fragment.
      {"", "/p?x=1#f", "/p"},
      // URLs with nothing to remove.
      {"a", "/p", "/p"},
      {"a", "/p?", "/p?"},
      {"", "/p", "/p"},
      {"a", "/p#f?a=1", "/p#f?a=1"},  // a "?" in the fragment starts no query
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + c.url);
    const TRemoveParamModifier modifier(c.value);
    EXPECT_EQ(modifier.GetValue(), c.value);
    EXPECT_EQ(modifier.RemoveParameters(c.url), c.expected);
  }
}

TEST(RemoveParamModifierTest, RefusesSeveralNames) {
  EXPECT_EQ(test::RulesErrorOf([] { TRemoveParamModifier modifier("a|b"); }),
            "Unsupported option in $removeparam: multiple values are not allowed");
  EXPECT_EQ(test::RulesErrorOf([] { TRemoveParamModifier modifier("~a|b"); }),
            "Unsupported option in $removeparam: multiple values are not allowed");
  EXPECT_EQ(test::RulesErrorOf([] { TRemoveParamModifier modifier("/a|b/"); }), test::kNoError);
}

}  // namespace
}  // namespace veq
