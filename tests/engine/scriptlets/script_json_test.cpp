#include "engine/scriptlets/script_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veq {
namespace {

TEST(ScriptJsonTest, EscapesForPageScripts) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text, 'apostrophes' and /slashes/", R"("plain text, 'apostrophes' and /slashes/")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      // Nothing can close or comment out the script element around it.
      {"</script><!--", R"("\u003c/script>\u003c!--")"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       R"("a\u2028b\u2029c")"},
      // Other characters, and bytes that are no UTF-8, pass as they are.
      {"\xC3\xA9\xE2\x80\xA7\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA7\xF0\x9F\x98\x80\""},
      {"\xE2\x80", "\"\xE2\x80\""},
      {"\xFF\"", "\"\xFF\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out = "x";
    AppendScriptJsonString(out, c.text);
    EXPECT_EQ(out, "x" + c.json);
  }
}

}  // namespace
}  // namespace veq
