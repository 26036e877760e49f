// Runs the scripts that scriptlet calls become under node, as a page would run them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/scriptlets/scriptlets_utils.h"
#include "foundation/system/spawn.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// What a page gives scriptlets, and "report(...)", which prints its values each followed by
// "\x1e"; the values are printed as they are, so the test sees the bytes the script saw.
constexpr std::string_view kPrelude = R"(globalThis.window = globalThis;
const report = (...values) => { for (const v of values) process.stdout.write(String(v) + "\x1e"); };
)";

class ScriptletNodeTest : public ::testing::Test {
 protected:
  // The script of the call, between `before` and `after`; what it printed.
  std::string Run(std::string_view name, const std::vector<std::string>& args,
                  std::string_view ruleText, std::string_view before, std::string_view after) {
    IScriptletWrapPtr scriptlet;
    std::string params;
    EXPECT_TRUE(TScriptletsUtils::GetScriptlet(name, args, "https://example.org/", ruleText,
                                               scriptlet, params));
    if (!scriptlet) return {};
    const std::string script = dir_.Path() + "page.js";
    const std::string output = dir_.Path() + "output";
    test::WriteFile(script, std::string(kPrelude) + std::string(before) + '\n' +
                                scriptlet->ApplyParams(params) + '\n' + std::string(after) + '\n');
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    const pid_t pid = SpawnProcess({"node", script}, dir_.Path(), fd);
    close(fd);
    EXPECT_GT(pid, 0) << "node is missing; run scripts/setup";
    if (pid <= 0) return {};
    EXPECT_EQ(WaitForExit(pid, 60000), 0);
    return test::ReadFile(output);
  }

  test::TempDir dir_;
};

TEST_F(ScriptletNodeTest, LogSeesItsSourceAndArguments) {
  // Text that would break out of a string, a script or a line if it were pasted into code.
  const std::string hostile =
      "</script><!--\"'`${x}\\\n\r\t\xE2\x80\xA8\xE2\x80\xA9 \xC3\xA9\xF0\x9F\x98\x80";
  const std::string rule = "example.org#%#//scriptlet('log', '" + hostile + "', 'b')";
  const std::string out =
      Run("log", {hostile, "b"}, rule,
          "console.log = (values) => report(values.length, values[0].name, values[0].engine,"
          " values[0].domainName, values[0].ruleText, values[0].args.join('|'), values[1],"
          " values[2]);",
          "");
  EXPECT_EQ(out,
            "3\x1elog\x1e"
            "corelibs\x1ehttps://example.org/\x1e" +
                rule + "\x1e" + hostile + "|b\x1e" + hostile +
                "\x1e"
                "b\x1e");
}

TEST_F(ScriptletNodeTest, SetConstantSetsTheProperty) {
  const std::string out = Run(
      "set-constant", {"page.flag", "true"}, "#%#//scriptlet('set-constant', 'page.flag', 'true')",
      "window.page = {};", "page.flag = false; report(page.flag, typeof page.flag);");
  EXPECT_EQ(out,
            "true\x1e"
            "boolean\x1e");
}

TEST_F(ScriptletNodeTest, AbortOnPropertyReadThrowsOnRead) {
  const std::string out =
      Run("ubo-aopr.js", {"adConfig"}, "##+js(aopr, adConfig)", "window.adConfig = 1;",
          "try { report(window.adConfig); } catch (e) { report(e.name); }");
  EXPECT_EQ(out, "ReferenceError\x1e");
}

}  // namespace
}  // namespace veq
