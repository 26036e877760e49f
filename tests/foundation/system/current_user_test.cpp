#include "foundation/system/current_user.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/await_file.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

class FakeSessions : public ISessionSource {
 public:
  std::vector<TLoginSession> ListSessions() override { return sessions; }
  std::vector<TLoginSession> sessions;
};

class CurrentUserTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeSessions> fake_ = std::make_shared<FakeSessions>();
  test::ScopedSeam<std::shared_ptr<ISessionSource>> source_{&TCurrentUser::SetSessionSource, fake_};
};

TEST_F(CurrentUserTest, NobodySignedIn) {
  fake_->sessions = {{"c1", 1000, "ann", "closing", false, "", ""}};
  EXPECT_EQ(TCurrentUser::GetCurrentUsername(), "");
  EXPECT_EQ(TCurrentUser::GetCurrentUserSID(), std::to_string(getuid()));
  EXPECT_TRUE(TCurrentUser::GetAllActiveSessionsInfo().empty());
  EXPECT_EQ(TCurrentUser::GetCurrentSessionClientAddress(), "");
  TCurrentUser::CreateProc("/bin/true", {});  // does nothing
}

TEST_F(CurrentUserTest, TheFirstActiveSessionIsTheCurrentOne) {
  fake_->sessions = {
      {"c1", 1000, "ann", "closing", false, "", ""},
      {"2", 0, "root", "active", false, "", ":0"},
      {"7", 1001, "bob", "active", true, "10.1.2.3", ""},
      {"8", 1002, "cy", "active", true, "laptop.lan", ""},
  };
  EXPECT_EQ(TCurrentUser::GetCurrentUsername(), "root");
  EXPECT_EQ(TCurrentUser::GetCurrentUserSID(), "0");
  EXPECT_EQ(TCurrentUser::GetCurrentUserDomain(), "");
  EXPECT_EQ(TCurrentUser::GetCurrentSessionClientAddress(), "Non-IP Address");
  EXPECT_EQ(TCurrentUser::GetCurrentSessionWorkingDirectory(), getpwuid(0)->pw_dir);

  const auto active = TCurrentUser::GetAllActiveSessionsInfo();
  ASSERT_EQ(active.size(), 3u);
  EXPECT_EQ(active[1].SessionId, "7");
  EXPECT_EQ(active[1].ClientAddress, "10.1.2.3");
  EXPECT_EQ(active[1].ClientName, "10.1.2.3");
  EXPECT_EQ(active[1].UserId, "1001");
  EXPECT_EQ(active[2].ClientAddress, "Non-IP Address");

  const TSessionInfo closing = TCurrentUser::GetEnhancedSessionInfo("c1");
  EXPECT_EQ(closing.UserName, "ann");
  EXPECT_EQ(closing.ConnectState, 4);
  EXPECT_EQ(TCurrentUser::GetEnhancedSessionInfo("missing").SessionId, "");
}

TEST_F(CurrentUserTest, CreateProcRunsAsTheSessionUser) {
  if (geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  fake_->sessions = {{"3", nobody->pw_uid, "nobody", "active", false, "", ":1"}};

  test::TempDir dir;
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  const std::string out = dir.Path() + "out";
  TCurrentUser::CreateProc("/bin/sh", {"-c", "echo \"$(id -u) $USER $DISPLAY\" > \"$0\"", out});
  EXPECT_EQ(test::AwaitFile(out), std::to_string(nobody->pw_uid) + " nobody :1\n");
}

}  // namespace
}  // namespace veq
