// List text that would end a string literal or a script stays data in the content script: node
// runs the built script and prints every value back as it was in the list.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cosmetic/cosmetic_result.h"
#include "engine/cosmetic/cosmetic_rule.h"
#include "foundation/system/spawn.h"
#include "http/html/filter_injection.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/filtering/fixed_match.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// Assigns each placeholder and prints the values, each followed by "\x1e".
constexpr std::string_view kPrintingTemplate =
    "const G = \"%GLOBALCSS%\"; const D = \"%DOMAINRULES%\"; const A = \"%ABPRULES%\";\n"
    "const J = \"%JSRULES%\"; const S = \"%SCRIPTLETRULE%\"; const U = \"%USERSCRIPTS%\";\n"
    "for (const v of [G, D, ...A, J, S, U]) process.stdout.write(v + \"\\x1e\");\n";

// Valid inside a CSS string: escaped quotes and backslash, a script end, U+2028, U+2029 and
// non-ASCII.
const std::string kHostile =
    "\\\"'\\\\ x</script><!-- \xE2\x80\xA8\xE2\x80\xA9 \xC3\xA9\xF0\x9F\x98\x80";

// The rules carry a lone CR where CSS allows white space.
const std::string kSelector = "div\ra[title=\"" + kHostile + "\"]";
const std::string kCss = "b {\rcontent: \"" + kHostile + "\"; }";
const std::string kExtended = "div:has(>\rp[title=\"" + kHostile + "\"])";

class FilterInjectionNodeTest : public ::testing::Test {
 protected:
  // Runs the script under node (with `options` before it); what it printed.
  std::string Run(const std::string& script, const std::vector<std::string>& options = {}) {
    const std::string file = dir_.Path() + "veq.js";
    const std::string output = dir_.Path() + "output";
    test::WriteFile(file, script);
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    std::vector<std::string> command = {"node"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(file);
    const pid_t pid = SpawnProcess(command, dir_.Path(), fd);
    close(fd);
    EXPECT_GT(pid, 0) << "node is missing; run scripts/setup";
    if (pid <= 0) return {};
    EXPECT_EQ(WaitForExit(pid, 60000), 0) << script;
    return test::ReadFile(output);
  }

  test::TempDir dir_;
};

TEST_F(FilterInjectionNodeTest, HostileListTextComesBackUnchanged) {
  test::FakeCoreServices core;
  core.scriptTemplate = kPrintingTemplate;
  auto result = std::make_shared<TCosmeticResult>();
  result->GetElementHiding().Append(std::make_shared<TCosmeticRule>("##" + kSelector, 1, 0));
  // CSS injections are kept in their normalised form.
  const auto cssRule = std::make_shared<TCosmeticRule>("example.org#$#" + kCss, 1, 1);
  result->GetCss().Append(cssRule);
  result->GetElementHiding().Append(
      std::make_shared<TCosmeticRule>("example.org#?#" + kExtended, 1, 2));
  const std::string hide = " { display: none !important; }";
  const std::string script = TFilterInjection(core, test::FixedMatch::WithCosmetic(result),
                                              "example.org", "https://example.org/")
                                 .Script();
  EXPECT_EQ(Run(script), kSelector + hide + "\x1e" + cssRule->GetContent() + "\x1e" + kExtended +
                             hide +
                             "\x1e\x1e\x1e"
                             "false\x1e");
}

TEST_F(FilterInjectionNodeTest, RealTemplateStaysValidScript) {
  test::FakeCoreServices core;
  ASSERT_NE(core.scriptTemplate.find("\"%GLOBALCSS%\""), std::string::npos);
  auto result = std::make_shared<TCosmeticResult>();
  result->GetElementHiding().Append(
      std::make_shared<TCosmeticRule>("##a[title=\"" + kHostile + "\"]", 1, 0));
  result->GetCss().Append(
      std::make_shared<TCosmeticRule>("example.org#$#b { content: \"" + kHostile + "\"; }", 1, 1));
  result->GetElementHiding().Append(std::make_shared<TCosmeticRule>(
      "example.org#?#div:has(> p[title=\"" + kHostile + "\"])", 1, 2));
  result->GetJs().Append(std::make_shared<TCosmeticRule>(
      "example.org#%#//scriptlet('log', '</script>\"\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9')", 1, 3));
  const std::string url = "https://example.org/" + kHostile;
  const std::string script =
      TFilterInjection(core, test::FixedMatch::WithCosmetic(result), "example.org", url).Script();
  ASSERT_NE(script.find("VEQ scriptlet error:"), std::string::npos);
  Run(script, {"--check"});
}

}  // namespace
}  // namespace veq
