// The one QApplication of the desktop tests, made on the main thread before the first test
// (offscreen unless the environment picks a platform) with a runtime folder of the tests' own,
// and LeakSanitizer's suppressions for what Qt's plugin loading and fontconfig keep until the
// process ends.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "tests/support/runtime_folder.h"

extern "C" const char* __lsan_default_options() {
  return "suppressions=" VEQ_GUI_LSAN_SUPPRESSIONS;
}

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    runtime_ = std::make_unique<veq::test::ScopedRuntimeFolder>();
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override {
    app_.reset();
    runtime_.reset();
  }

 private:
  int argc_ = 1;
  char name_[10] = "gui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<veq::test::ScopedRuntimeFolder> runtime_;
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
