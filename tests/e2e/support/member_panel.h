#pragma once
// The page's panel as members of the service's group and other users meet it: accounts of the
// test's own in a private /etc that the core runs under (PrivateEtc), a member who is not root,
// and the checks of one visit each through a given way to the site and the local server.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/core_under_test.h"
#include "tests/e2e/support/curl_run.h"
#include "tests/e2e/support/page_message.h"
#include "tests/support/file_io.h"
#include "tests/support/private_etc.h"

namespace veq::test {

inline constexpr uid_t kMemberId = 4250;
inline constexpr gid_t kServiceGroupId = 4251;
inline constexpr uid_t kNobodyId = 65534;
inline const Account kMember{kMemberId, kMemberId, {kServiceGroupId}};
inline const Account kNobody{kNobodyId, kNobodyId, {}};

// "member", in the group "tessaline" in place of any the machine has.
inline void AddMemberAccounts(PrivateEtc& etc) {
  etc.AddUser("member", kMemberId);
  etc.AddGroup("tessaline", kServiceGroupId, {"member"});
}

// A folder of `parent`'s (which the member may pass) that every user may write to, ending "/".
inline std::string SharedFolder(const std::string& parent, const std::string& name) {
  namespace fs = std::filesystem;
  fs::permissions(parent, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  const std::string folder = parent + name + "/";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  return folder;
}

// A folder every user may write to, with a copy of the kit's root in it for curl.
struct MemberFolder {
  std::string Folder;
  std::string RootPem;
};

inline MemberFolder MakeMemberFolder(const std::string& parent, const std::string& kitRootPem) {
  namespace fs = std::filesystem;
  MemberFolder made{SharedFolder(parent, "member"), ""};
  made.RootPem = made.Folder + "kit-root.pem";
  fs::copy_file(kitRootPem, made.RootPem);
  fs::permissions(made.RootPem, fs::perms::others_read, fs::perm_options::add);
  return made;
}

struct PanelVisit {
  // curl as the account's program: the address, more options, the launcher (AsUserCommand).
  std::function<CurlTransfer(const std::string&, std::vector<std::string>,
                             const std::vector<std::string>&)>
      Get;
  std::string PageUrl;  // the site's page
  std::string AdUrl;    // a script the rules block
  std::string Origin;   // the page's origin, as its socket sends it
  PageRoute Route;      // how a page's socket reaches the local server
  CoreUnderTest* Core = nullptr;
};

namespace member_panel_detail {

inline std::string Message(const std::string& token, const std::string& fields) {
  return R"({"client":"GUI","key":")" + token + R"(","requestId":"1",)" + fields + "}";
}

inline std::string UserRules(const CoreUnderTest& core) {
  const std::string file = core.DataDir() + "config/filters/custom.txt";
  return std::filesystem::exists(file) ? ReadFile(file) : std::string();
}

}  // namespace member_panel_detail

// The member's page gets the manager and its token, and its socket is answered: the count of
// what was blocked on the page, a rule for its own host stored, "Stop filtering this site"
// brought to the desktop program; a user outside the group sending the same is refused and
// stores nothing; root is answered.
inline void ExpectThePanelWorksForMembersOnly(const PanelVisit& visit) {
  using member_panel_detail::Message;
  using member_panel_detail::UserRules;
  CoreUnderTest& core = *visit.Core;
  const std::vector<std::string> asMember = AsUserCommand(kMember);
  const CurlTransfer page = visit.Get(visit.PageUrl, AsNavigation(), asMember);
  ASSERT_EQ(page.ExitCode, 0) << page.Messages;
  const std::size_t at = page.Body.find(" guid=\"");
  ASSERT_NE(at, std::string::npos) << "no manager for the member's page: " << page.Body;
  const std::string token = page.Body.substr(at + 7, 32);
  const CurlTransfer ad = visit.Get(visit.AdUrl, {"--referer", visit.PageUrl}, asMember);
  ASSERT_EQ(ad.ExitCode, 0) << ad.Messages;
  ASSERT_EQ(ad.Body, kBlockedScript);

  const std::string counter =
      Message(token, R"("type":"counter","action":"get","domain":"test.example")");
  const std::string outsiderRule =
      Message(token, R"("type":"rules","action":"add","rule":"www.test.example##.outsider")");
  const std::string memberRule =
      Message(token, R"("type":"rules","action":"add","rule":"www.test.example##.member")");
  const std::string allowlist =
      Message(token, R"("type":"whitelist","action":"add","domain":"www.test.example")");

  // Outside the group: nothing answered, nothing stored, nobody asked.
  const std::size_t messagesBefore = core.Messages().size();
  const int sent = AsUser(kNobody, [&] {
    for (const std::string* message : {&counter, &outsiderRule, &allowlist}) {
      const std::string reply = PageMessage(visit.Route, visit.Origin, *message);
      if (reply == "<no socket>") return 3;
      if (!reply.empty()) return 2;
    }
    return 0;
  });
  EXPECT_EQ(sent, 0) << "outside the group: 2 answered, 3 no socket, 126 no such account";

  // The member: the page's count, the rule, the question to the desktop program.
  const int answered = AsUser(kMember, [&] {
    const nlohmann::json count =
        nlohmann::json::parse(PageMessage(visit.Route, visit.Origin, counter), nullptr, false);
    if (!count.is_object() || count.value("result", false) != true) return 2;
    if (count.value("count", 0) < 1) return 3;
    const nlohmann::json rule =
        nlohmann::json::parse(PageMessage(visit.Route, visit.Origin, memberRule), nullptr, false);
    if (!rule.is_object() || rule.value("result", false) != true) return 4;
    const nlohmann::json asked =
        nlohmann::json::parse(PageMessage(visit.Route, visit.Origin, allowlist), nullptr, false);
    if (!asked.is_object() || asked.value("confirm", false) != true) return 5;
    return 0;
  });
  EXPECT_EQ(answered, 0) << "the member: 2 the count not answered, 3 nothing counted, 4 the rule "
                            "not taken, 5 the desktop program not asked, 126 no such account";
  EXPECT_TRUE(core.WaitFor([](const CoreMessage& m) { return m.Command == "ConfirmAllowlist"; },
                           std::chrono::seconds(30), messagesBefore))
      << "the desktop program was not asked";
  const auto guardEnd = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (UserRules(core).find("##.member") == std::string::npos &&
         std::chrono::steady_clock::now() < guardEnd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(UserRules(core).find("www.test.example##.member"), std::string::npos)
      << UserRules(core);
  EXPECT_EQ(UserRules(core).find("##.outsider"), std::string::npos) << UserRules(core);

  // Root, as before.
  const std::string rootReply = PageMessage(visit.Route, visit.Origin, counter);
  EXPECT_NE(rootReply.find(R"("result":true)"), std::string::npos) << rootReply;
}

}  // namespace veq::test
