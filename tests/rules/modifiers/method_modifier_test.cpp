/*
 * Runs modifier strings through ParseMethodModifier and compares the two method lists it returns,
 * or the message of the exception it throws. Accepted and rejected values sit in separate tables,
 * so a value expected to throw is not compared with any list.
 */
#include "rules/modifiers/method_modifier.h"

#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "rules/url/request_type.h"

namespace veq {
namespace {

using Methods = std::vector<THTTPMethod>;

TEST(MethodModifierTest, ParsesPermittedAndRestrictedMethods) {
  const struct {
    const char* value;
    // The lists are compared element by element, so they must follow the order of the items in the
    // value.
    Methods permitted;
    Methods restricted;
  } cases[] = {
      {"get|post", {THTTPMethod::GET, THTTPMethod::POST}, {}},
      {"~head", {}, {THTTPMethod::HEAD}},
      {"~HEAD|~options", {}, {THTTPMethod::HEAD, THTTPMethod::OPTIONS}},
      {" Get | DELETE ", {THTTPMethod::GET, THTTPMethod::DELETE}, {}},
      {"get|", {THTTPMethod::GET, THTTPMethod::UNDEFINED}, {}},  // an empty item
      {"get|get", {THTTPMethod::GET, THTTPMethod::GET}, {}},     // duplicates kept
      {"connect|trace|patch|put",
       {THTTPMethod::CONNECT, THTTPMethod::TRACE, THTTPMethod::PATCH, THTTPMethod::PUT},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const TMethodModifier modifier = ParseMethodModifier(c.value);
    EXPECT_EQ(modifier.Permitted, c.permitted);
    EXPECT_EQ(modifier.Restricted, c.restricted);
  }
}

TEST(MethodModifierTest, RejectsBadValues) {
  const struct {
    const char* value;
    // A bad item is quoted upper-cased with its inner space kept, so "~ post" is reported as "
    // POST"; the mixing error quotes the whole value as written.
    const char* message;
  } cases[] = {
      {"", "$method modifier value cannot be empty"},
      {"fetch", "Invalid $method modifier value: FETCH"},
      {"get|~ post", "Invalid $method modifier value:  POST"},
      {"get|~post", "Negated values cannot be mixed with non-negated values: get|~post"},
      {"~Head|Get", "Negated values cannot be mixed with non-negated values: ~Head|Get"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Another exception type is not caught here and fails the test on its way out.
    try {
      ParseMethodModifier(c.value);
      ADD_FAILURE() << "no exception";
    } catch (const VeqRulesException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace veq
