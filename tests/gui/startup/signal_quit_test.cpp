// SIGTERM and SIGHUP end the program's event loop in one go with every one of its windows open,
// the settings window among them, which hides instead of closing.

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "gui/main_window/main_form.h"
#include "gui/seams/prompter.h"
#include "gui/service/service_utils.h"
#include "gui/startup/program.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/module_service_fixture.h"
#include "tests/gui/service/fake_service_control.h"
#include "tests/support/memory_registry.h"
#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

class SignalQuitTest : public test::ModuleServiceTest, public ::testing::WithParamInterface<int> {
 protected:
  ~SignalQuitTest() override { SessionEnding = false; }

  // The windows count the run and keep their state in the user's settings.
  test::ScopedMemoryRegistry registry_;
  test::ScopedSeam<IPrompterPtr> prompter_{&SetPrompter, std::make_shared<test::FakePrompter>()};
  test::ScopedSeam<std::shared_ptr<IServiceControl>> control_{
      &TServiceUtils::SetServiceControl, std::make_shared<test::FakeServiceControl>()};
};

TEST_P(SignalQuitTest, EndsTheEventLoopWithEveryWindowOpen) {
  StartAndConnect();
  std::vector<std::unique_ptr<QObject>> windows;
  for (const TWindowFactory& factory : WindowFactories()) windows.push_back(factory(*module_));
  int shown = 0;
  for (const auto& window : windows) {
    if (auto* widget = qobject_cast<QWidget*>(window.get())) {
      widget->show();
      ++shown;
    }
  }
  ASSERT_EQ(shown, 7);
  raise(GetParam());
  // A bound so that a loop that runs on fails the test instead of hanging it.
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  bound.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(AwaitCount("Quit", 1));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalQuitTest, ::testing::Values(SIGTERM, SIGHUP));

}  // namespace
}  // namespace veq
