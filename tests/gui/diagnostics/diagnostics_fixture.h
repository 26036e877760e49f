/*
 * Gives each test its own surroundings: by the time the constructor points TVEQPath at two
 * folders, the temporary directory and the other members already exist. Each fake sits in a
 * shared_ptr that is also handed to a seam, so a test changes the fake directly and the code under
 * test meets that change.
 */
#pragma once
// What the diagnostics tests share: temporary data and program folders, memory registry hives,
// a fake service, journal and crash reporter, and a clock that stands still.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "foundation/files/paths.h"
#include "foundation/settings/reg_utils.h"
#include "gui/diagnostics/crash_reports.h"
#include "gui/seams/clock.h"
#include "gui/service/service_utils.h"
#include "platform/event_log/journal_reader.h"
#include "tests/gui/diagnostics/fake_crash_reports.h"
#include "tests/gui/diagnostics/fake_journal.h"
#include "tests/gui/service/fake_service_control.h"
#include "tests/support/memory_registry.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

class DiagnosticsTest : public ::testing::Test {
 protected:
  DiagnosticsTest() { TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/"); }

  IRegUtilsPtr UserKey() { return OpenProductRegistry(rkUserProduct, false); }

  // A whole second, 2025-12-06T05:46:40Z, so times written out with milliseconds end in ".000Z"
  // and read back as exactly the same point.
  const std::chrono::system_clock::time_point now_ =
      std::chrono::system_clock::time_point(std::chrono::seconds(1765000000));
  TempDir dir_;
  ScopedMemoryRegistry registry_;
  std::shared_ptr<FakeServiceControl> control_ = std::make_shared<FakeServiceControl>();
  ScopedSeam<std::shared_ptr<IServiceControl>> controlSeam_{&TServiceUtils::SetServiceControl,
                                                            control_};
  std::shared_ptr<FakeJournal> journal_ = std::make_shared<FakeJournal>();
  ScopedSeam<IJournalReaderPtr> journalSeam_{&SetJournalReader, journal_};
  std::shared_ptr<FakeCrashReports> reports_ = std::make_shared<FakeCrashReports>();
  ScopedSeam<ICrashReportsPtr> reportsSeam_{&SetCrashReports, reports_};
  // The clock callback reads through this pointer at each call, so a test moves time by assigning
  // to *clockTime_; now_ stays the fixed reference.
  std::shared_ptr<std::chrono::system_clock::time_point> clockTime_ =
      std::make_shared<std::chrono::system_clock::time_point>(now_);
  ScopedSeam<TClock> clock_{&SetClock, [time = clockTime_] { return *time; }};
};

}  // namespace veq::test
