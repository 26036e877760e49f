/*
 * Checks the library of built-in scriptlets and the way a call is put together from it. A library
 * is loaded from JSON text and maps aliases to shared entries, whose code is a function expression
 * followed by an empty call. GetScriptlet looks up the alias and writes the call's parameters as
 * text, and ApplyParams places that text between the empty parentheses. Loading is all or nothing,
 * so a library holds either the whole resource or no entry.
 */
#include "engine/scriptlets/scriptlet_library.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/scriptlets/scriptlets_utils.h"

namespace veq {
namespace {

using Strings = std::vector<std::string>;

const TScriptletLibrary& Library() { return TScriptletLibrary::Builtin(); }

TEST(ScriptletLibraryTest, HoldsTheHundredScriptletsInOrder) {
  const std::vector<IScriptletWrapPtr>& entries = Library().Entries();
  // Stops the test if the size is wrong, because the fixed indexes below would otherwise read past
  // the end.
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front()->AllAliases().front(), "amazon-apstag");
  EXPECT_EQ(entries[17]->AllAliases().front(), "abort-current-inline-script");
  EXPECT_EQ(entries[66]->AllAliases().front(), "remove-attr");
  EXPECT_EQ(entries[67]->AllAliases().front(), "remove-class");
  EXPECT_EQ(entries.back()->AllAliases().front(), "xml-prune");
  EXPECT_EQ(Library().Find("trusted-prevent-xhr"), nullptr);

  // Aliases are counted entry by entry and compared with the size of the lookup table. If two
  // entries shared an alias, the table would be smaller than this sum.
  std::size_t aliasCount = 0;
  std::set<std::string> canonical;
  for (const IScriptletWrapPtr& entry : entries) {
    SCOPED_TRACE(entry->AllAliases().front());
    canonical.insert(entry->AllAliases().front());
    // ApplyParams relies on this shape: the parameters go into the last pair of parentheses, so
    // code with another ending could not be called with them.
    EXPECT_TRUE(entry->code().starts_with("(function "));
    EXPECT_TRUE(entry->code().ends_with("})();"));
    for (const std::string& alias : entry->AllAliases()) {
      ++aliasCount;
      EXPECT_EQ(Library().Find(alias), entry) << alias;
    }
  }
  EXPECT_EQ(canonical.size(), 100u);
  // No alias belongs to two scriptlets.
  EXPECT_EQ(Library().AliasCount(), aliasCount);
}

TEST(ScriptletLibraryTest, KeepsTheAliasesTheConverterNeeds) {
  EXPECT_EQ(Library().Find("remove-class")->AllAliases(),
            (Strings{"remove-class", "remove-class.js", "ubo-remove-class.js", "rc.js", "ubo-rc.js",
                     "ubo-remove-class", "ubo-rc"}));
  EXPECT_EQ(Library().Find("remove-attr")->AllAliases(),
            (Strings{"remove-attr", "remove-attr.js", "ubo-remove-attr.js", "ra.js", "ubo-ra.js",
                     "ubo-remove-attr", "ubo-ra"}));
  EXPECT_EQ(Library().Find("ubo-acis.js"), Library().Find("abort-current-inline-script"));
  EXPECT_EQ(Library().Find("abp-log"), Library().Find("log"));
}

TEST(ScriptletLibraryTest, LooksUpAliasesExactly) {
  // Neither case nor blanks are forgiven, and no ending is added or removed: log.js fails although
  // log exists.
  for (const char* name : {"Log", "LOG", " log", "log ", "", "log.js"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Library().Find(name), nullptr);
    EXPECT_FALSE(TScriptletsUtils::IsValidScriptletName(name));
  }
  // The function's own name is no key.
  EXPECT_EQ(Library().Find("abortCurrentInlineScript"), nullptr);
  EXPECT_TRUE(TScriptletsUtils::IsValidScriptletName("log"));
  EXPECT_TRUE(TScriptletsUtils::IsValidScriptletName("ubo-set-constant.js"));
}

TEST(ScriptletLibraryTest, AnyFaultInTheResourceLeavesItEmpty) {
  const std::string good =
      R"({"name":"f","aliases":["f","g"],"code":"(function f(source,args){})();"})";
  const TScriptletLibrary valid("[" + good + "]");
  ASSERT_EQ(valid.Entries().size(), 1u);
  EXPECT_EQ(valid.Find("g"), valid.Entries().front());

  // In most of these texts a good entry comes first, so a loader that kept what it had read before
  // the fault would fail here. The faults are a cut array, a wrong outer type, an element that is
  // no object, a missing field and fields of the wrong type.
  for (const std::string& text : Strings{
           "",
           "[" + good,
           "{}",
           "[" + good + ",1]",
           "[" + good + R"(,{"name":"h","aliases":["h"]}])",
           "[" + good + R"(,{"name":"h","aliases":"h","code":""}])",
           "[" + good + R"(,{"name":"h","aliases":[1],"code":""}])",
           "[" + good + R"(,{"name":1,"aliases":["h"],"code":""}])",
       }) {
    SCOPED_TRACE(text);
    const TScriptletLibrary library(text);
    EXPECT_TRUE(library.Entries().empty());
    EXPECT_EQ(library.AliasCount(), 0u);
    EXPECT_EQ(library.Find("f"), nullptr);
  }
}

TEST(ScriptletLibraryTest, ApplyParamsCallsTheFunction) {
  const TScriptletWrap wrap({"f", {"f"}, "(function f(source,args){ run(); })();"});
  EXPECT_EQ(wrap.ApplyParams("{\"a\":1},[\"x\"]"),
            "(function f(source,args){ run(); })({\"a\":1},[\"x\"]);");
  EXPECT_EQ(wrap.ApplyParams(""), wrap.code());
}

TEST(ScriptletLibraryTest, WritesTheSource) {
  TScriptletSource source;
  source.name = "log";
  source.args = {"a"};
  source.ruleText = "#%#//scriptlet('log', 'a')";
  EXPECT_EQ(source.ToJson(),
            R"j({"name":"log","verbose":false,"args":["a"],"engine":"corelibs","domainName":"",)j"
            R"j("version":"","ruleText":"#%#//scriptlet('log', 'a')"})j");

  source.args = {};
  source.domainName = "https://example.org/</script>";
  source.ruleText = "#%#//scriptlet(\"log\")";
  EXPECT_EQ(source.ToJson(), R"j({"name":"log","verbose":false,"args":[],"engine":"corelibs",)j"
                             R"j("domainName":"https://example.org/\u003c/script>","version":"",)j"
                             R"j("ruleText":"#%#//scriptlet(\"log\")"})j");
  EXPECT_EQ(ScriptletArgsJson({}), "[]");
  EXPECT_EQ(ScriptletArgsJson({"a", "b\"c"}), R"j(["a","b\"c"])j");
}

TEST(ScriptletLibraryTest, GetScriptletBuildsTheCallParameters) {
  // Both outputs start with foreign values, so a call that left them untouched or appended to them
  // would be noticed.
  IScriptletWrapPtr scriptlet = Library().Find("xml-prune");
  std::string params = "stale";
  ASSERT_TRUE(TScriptletsUtils::GetScriptlet("log", {"a"}, "", "#%#//scriptlet('log', 'a')",
                                             scriptlet, params));
  EXPECT_EQ(scriptlet, Library().Find("log"));
  EXPECT_EQ(params,
            R"j({"name":"log","verbose":false,"args":["a"],"engine":"corelibs","domainName":"",)j"
            R"j("version":"","ruleText":"#%#//scriptlet('log', 'a')"},["a"])j");

  // The name in the JSON is the alias that was asked for, abp-log, although the entry found is the
  // one for log. Without arguments the second parameter is still written, as [].
  ASSERT_TRUE(
      TScriptletsUtils::GetScriptlet("abp-log", {}, "https://a.example/", "r", scriptlet, params));
  EXPECT_EQ(scriptlet, Library().Find("log"));
  EXPECT_EQ(params, R"j({"name":"abp-log","verbose":false,"args":[],"engine":"corelibs",)j"
                    R"j("domainName":"https://a.example/","version":"","ruleText":"r"},[])j");

  // A failed lookup clears both outputs, so nothing from the previous call can be used by mistake.
  EXPECT_FALSE(TScriptletsUtils::GetScriptlet("Log", {"a"}, "", "", scriptlet, params));
  EXPECT_EQ(scriptlet, nullptr);
  EXPECT_EQ(params, "");
}

}  // namespace
}  // namespace veq
