#include <gtest/gtest.h>

#include <ctime>

#include "foundation/common_utils.h"
#include "gui/seams/clock.h"
#include "gui/seams/prompter.h"
#include "tests/gui/fake_prompter.h"
#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

TEST(SeamsTest, ATestClockAndItsRemoval) {
  const auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(4102444800));
  {
    test::ScopedSeam<TClock> clock(&SetClock, [fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
  }
  EXPECT_LT(std::chrono::abs(Now() - std::chrono::system_clock::now()), std::chrono::hours(1));
}

TEST(SeamsTest, TheLocalTimestampFollowsTheClock) {
  // The system clock: the measure of the system's own time stamp.
  const std::int64_t offset = TCommonUtils::getUnixTImestamp() - std::time(nullptr);
  EXPECT_LE(std::abs(LocalTimestamp() - std::time(nullptr) - offset), 1);
  const auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(4102444800));
  test::ScopedSeam<TClock> clock(&SetClock, [fixed] { return fixed; });
  std::tm local{};
  const std::time_t seconds = 4102444800;
  localtime_r(&seconds, &local);
  EXPECT_EQ(LocalTimestamp(), 4102444800 + local.tm_gmtoff);
}

TEST(SeamsTest, AnInstalledPrompterAnswersWithoutADialog) {
  auto fake = std::make_shared<test::FakePrompter>();
  fake->yes = true;
  fake->input = "typed";
  test::ScopedSeam<IPrompterPtr> installed(&SetPrompter, fake);
  Prompter().ShowMessage(TMessageKind::mkError, "Tessaline", "<b>plain</b>");
  EXPECT_TRUE(Prompter().AskYesNo("Tessaline", "Sure?"));
  EXPECT_EQ(Prompter().InputText("Tessaline", "Address", ""), "typed");
  EXPECT_EQ(Prompter().OpenFileName("Open", "*.txt"), std::nullopt);
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_EQ(fake->messages[0].text, "<b>plain</b>");
  EXPECT_EQ(fake->questions, std::vector<std::string>{"Sure?"});
}

}  // namespace
}  // namespace veq
