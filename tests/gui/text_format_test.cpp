#include "gui/text_format.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(TextFormatTest, PlaceholdersTakeTheArgumentsInTurn) {
  const struct {
    const char* pattern;
    std::initializer_list<std::string_view> args;
    const char* text;
  } cases[] = {
      {"%d years", {"3"}, "3 years"},
      {"Could not add filter \"%s\".", {"Liste"}, "Could not add filter \"Liste\"."},
      {"%s of %d", {"a", "b"}, "a of b"},
      {"%s %s", {"only"}, "only "},              // a missing argument is left out
      {"100%% %x %n %", {"x"}, "100% %x %n %"},  // nothing else is a placeholder
      {"%s", {"%d"}, "%d"},                      // an argument is never read as a pattern
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatText(c.pattern, c.args), c.text);
  }
}

}  // namespace
}  // namespace veq
