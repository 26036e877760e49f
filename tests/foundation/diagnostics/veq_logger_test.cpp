/*
 * Tests the logger, which passes messages to up to three places: a process-wide hook, a listener
 * set on the logger, and a queue that Flush or a one-second timer writes to the service log. The
 * fixture first points the shared path set at a temporary folder, because a logger is given no
 * path of its own. Tests that compare time stamps or rotated names pass FixedTime as the clock.
 * Others cover clean-up of old files, racing threads and folders that cannot be written.
 */
#include "foundation/diagnostics/veq_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/files/paths.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// 2024-05-01 13:45:07.123 local time.
system_clock::time_point FixedTime() {
  // Built from local time because the log prints local time: the expected "13:45:07" then holds in
  // whatever time zone the tests run.
  std::tm local{};
  local.tm_year = 2024 - 1900;
  // Months count from 0, so 4 is May.
  local.tm_mon = 4;
  local.tm_mday = 1;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 7;
  // Lets mktime work out whether daylight saving applies. A fixed 0 would move the result by an
  // hour where it does.
  local.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(123);
}

// True when `text` starts with a time stamp of the form "yyyy-mm-dd hh:nn:ss.zzz".
bool StartsWithTimeStamp(std::string_view text) {
  // A 'd' stands for a digit and other characters for themselves. The shape is 23 characters long,
  // the offset at which the thread test goes on parsing.
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

void SetAge(const std::string& path, std::chrono::hours age) {
  const auto written = system_clock::now() - age;
  // File times use a clock of their own, which may count from another epoch, so the system time
  // has to be converted.
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(written));
}

// Records the hook's calls; the previous hook is put back at the end of the test.
class HookRecorder {
 public:
  // Returns a copy made under the lock, so the caller can read it while the hook goes on
  // recording.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  // Declared last so that the mutex and the list exist before the hook can be called, and so that
  // the hook is removed before they are destroyed.
  test::ScopedSeam<LogHook::TProcedure> installed_{
      &LogHook::Set, [this](std::string_view status, std::string_view msg) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(std::string(status) + "|" + std::string(msg));
      }};
};

class VEQLoggerTest : public ::testing::Test {
 protected:
  // Must run before a test creates its logger, whose file is found through these shared paths.
  void SetUp() override { TVEQPath::Initialize(root_.Path() + "data", "/opt/tessaline"); }
  static std::string LogFile() { return Paths().ServiceLogFile; }
  static std::string Logs() { return Paths().LogsDir; }
  // The order of the names is whatever the file system gives, so an exact comparison suits a
  // folder with a single entry.
  static std::vector<std::string> LogFolder() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Logs())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  test::TempDir root_;
};

TEST_F(VEQLoggerTest, LinesHaveTheExactFormat) {
  TVEQLogger logger(FixedTime);
  logger.Info("[Core] Starting.");
  // A line break inside a message is written as it stands, so the second part gets no time stamp
  // of its own.
  logger.Warning("two\r\nlines");
  logger.Error("caf\xC3\xA9 \"quoted\"");
  EXPECT_FALSE(fs::exists(LogFile()));  // nothing is written before the flush
  logger.Flush();
  // The first line first: no byte-order mark for the tools that read logs.
  EXPECT_EQ(test::ReadFile(LogFile()),
            std::string("2024-05-01 13:45:07.123 INFO - [Core] Starting.\r\n") +
                "2024-05-01 13:45:07.123 WARNING - two\r\nlines\r\n"
                "2024-05-01 13:45:07.123 ERROR - caf\xC3\xA9 \"quoted\"\r\n");
  logger.Info("next");
  logger.Flush();
  // The second flush appends: the new line directly follows the last one of the first flush.
  EXPECT_THAT(test::ReadFile(LogFile()),
              HasSubstr("quoted\"\r\n2024-05-01 13:45:07.123 INFO - next\r\n"));
}

TEST_F(VEQLoggerTest, HookListenerAndFileSeeTheirLevels) {
  HookRecorder hook;
  std::vector<std::string> heard;
  TVEQLogger logger(FixedTime);
  logger.SetOnLogMessage([&](TVEQLogger&, const std::string& text) { heard.push_back(text); });
  // Types 0, 1 and 2 reach hook, listener and file. Type 3 goes to the listener alone and without
  // a level prefix, as Verbose does, and 7 reaches neither hook nor listener.
  for (int tp : {0, 1, 2, 3, 7}) logger.NativeLog(tp, "n" + std::to_string(tp));
  logger.Verbose("details");
  logger.Flush();

  EXPECT_THAT(hook.Calls(), ElementsAre("INFO|n0", "WARNING|n1", "ERROR|n2"));
  EXPECT_THAT(heard, ElementsAre("INFO: n0", "WARNING: n1", "ERROR: n2", "n3", "details"));
  const std::string file = test::ReadFile(LogFile());
  EXPECT_THAT(file, HasSubstr("INFO - n0\r\n"));
  EXPECT_THAT(file, HasSubstr("ERROR - n2\r\n"));
  EXPECT_THAT(file, ::testing::Not(HasSubstr("n3")));
  EXPECT_THAT(file, ::testing::Not(HasSubstr("details")));
}

TEST_F(VEQLoggerTest, InactiveLoggerStillCallsHookAndListenerButQueuesNothing) {
  HookRecorder hook;
  std::vector<std::string> heard;
  TVEQLogger logger(FixedTime);
  logger.SetOnLogMessage([&](TVEQLogger&, const std::string& text) { heard.push_back(text); });
  logger.Info("queued before");
  // Being inactive stops both ends of the queue: new lines are not added and Flush writes nothing.
  // The line already queued is kept and is written once the logger is active again.
  logger.SetActive(false);
  logger.Error("while inactive");
  logger.Flush();  // inactive: the queued line waits
  EXPECT_FALSE(fs::exists(LogFile()));
  logger.SetActive(true);
  logger.Flush();
  const std::string file = test::ReadFile(LogFile());
  EXPECT_THAT(file, HasSubstr("queued before"));
  EXPECT_THAT(file, ::testing::Not(HasSubstr("while inactive")));
  EXPECT_THAT(hook.Calls(), ElementsAre("INFO|queued before", "ERROR|while inactive"));
  EXPECT_THAT(heard, ElementsAre("INFO: queued before", "ERROR: while inactive"));
}

TEST_F(VEQLoggerTest, FailingHookAndListenerNeverReachTheCaller) {
  const test::ScopedSeam hook(
      &LogHook::Set, [](std::string_view, std::string_view) { throw std::runtime_error("hook"); });
  TVEQLogger logger(FixedTime);
  logger.SetOnLogMessage([](TVEQLogger&, const std::string&) { throw std::runtime_error("x"); });
  // The hook and the listener both throw here, and the line must still get into the queue.
  EXPECT_NO_THROW(logger.Error("still logged"));
  // Verbose does not use the hook, so this checks the listener's exception on its own.
  EXPECT_NO_THROW(logger.Verbose("v"));
  logger.Flush();
  EXPECT_THAT(test::ReadFile(LogFile()), HasSubstr("ERROR - still logged"));
}

TEST_F(VEQLoggerTest, SecondStartRotatesTheOldLog) {
  {
    // The block ends the first logger before the second one starts and renames the file.
    TVEQLogger first(FixedTime);
    first.Info("first run");
    first.Flush();
  }
  TVEQLogger second(FixedTime);
  // Rotation happens in the constructor, and the second logger has written nothing yet, so the
  // renamed file is alone in the folder. The name takes its time from the logger's clock, not from
  // the file.
  EXPECT_THAT(LogFolder(), ElementsAre("service.2024-05-01_13-45-07.log"));
  EXPECT_THAT(test::ReadFile(Logs() + "service.2024-05-01_13-45-07.log"), HasSubstr("first run"));
  second.Info("second run");
  second.Flush();
  EXPECT_THAT(test::ReadFile(LogFile()), ::testing::Not(HasSubstr("first run")));
}

TEST_F(VEQLoggerTest, ExistingRotationTargetStillGivesAFlushingLogger) {
  // With the fixed clock this is exactly the name the rotation will want. The file already there
  // must survive, so the rotated log gets "_1" before its extension.
  const std::string taken = Logs() + "service.2024-05-01_13-45-07.log";
  test::WriteFile(taken, "run one");
  test::WriteFile(LogFile(), "run two");
  TVEQLogger logger(FixedTime);
  EXPECT_EQ(test::ReadFile(taken), "run one");
  EXPECT_EQ(test::ReadFile(Logs() + "service.2024-05-01_13-45-07_1.log"), "run two");

  logger.Info("written by the timer");
  // The flush timer runs every second; wait for it rather than calling Flush.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Leaves the loop after ten seconds at the latest; the check below then reports the missing
  // line.
  while (test::ReadFile(LogFile()).find("written by the timer") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_THAT(test::ReadFile(LogFile()), HasSubstr("INFO - written by the timer\r\n"));
}

TEST_F(VEQLoggerTest, CleanOldLogsDeletesEveryFileOlderThanTheRetention) {
  struct Case {
    const char* name;
    std::chrono::hours age;
    bool deleted;
  };
  // The ages lie on both sides of the limit: with a retention of 30, a file aged 30 days and 23
  // hours stays, one aged 31 days and an hour goes. What counts is the last write time, not the
  // date in the name, and the extension makes no difference.
  const Case cases[] = {
      {"service.2024-01-01_00-00-00.log", std::chrono::hours(30 * 24 + 23), false},
      {"service.2023-12-01_00-00-00.log", std::chrono::hours(31 * 24 + 1), true},
      {"install.txt", std::chrono::hours(40 * 24), true},
      {"fresh.log", std::chrono::hours(0), false},
  };
  for (const Case& c : cases) {
    test::WriteFile(Logs() + c.name, "x");
    // Has to follow the write, which sets the file's time to now.
    SetAge(Logs() + c.name, c.age);
  }
  // Folders are left alone however old they are.
  fs::create_directory(Logs() + "old-folder");
  SetAge(Logs() + "old-folder", std::chrono::hours(90 * 24));

  // The result says whether something was deleted, so a missing folder gives false instead of an
  // error.
  EXPECT_TRUE(TVEQLogger::CleanOldLogs(Logs(), 30));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(Logs() + c.name), !c.deleted);
  }
  EXPECT_TRUE(fs::is_directory(Logs() + "old-folder"));
  EXPECT_FALSE(TVEQLogger::CleanOldLogs(Logs(), 30));  // nothing left to delete
  EXPECT_FALSE(TVEQLogger::CleanOldLogs(Logs() + "missing/", 30));
}

TEST_F(VEQLoggerTest, StartCleansTheFolderAndSaysSo) {
  test::WriteFile(Logs() + "ancient.log", "x");
  SetAge(Logs() + "ancient.log", std::chrono::hours(60 * 24));
  // The clean-up runs in the constructor and its message is queued like any other, so it needs the
  // flush before it can be read.
  TVEQLogger logger;
  logger.Flush();
  EXPECT_FALSE(fs::exists(Logs() + "ancient.log"));
  EXPECT_THAT(test::ReadFile(LogFile()), HasSubstr(" INFO - Cleaned old logs.\r\n"));
}

TEST_F(VEQLoggerTest, EightThreadsProduceWholeLinesInPerThreadOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  TVEQLogger logger;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kLines; ++i) {
        logger.Info("thread " + std::to_string(t) + " line " + std::to_string(i));
        // True for i = 0, 100 and 200, which makes 24 flushes across the eight threads.
        if (i % 100 == 0) logger.Flush();  // flushes race with the loggers
      }
    });
  }
  // Joining first means that no line can be queued after the final flush.
  for (std::thread& thread : threads) thread.join();
  logger.Flush();

  std::string text = test::ReadFile(LogFile());
  std::istringstream lines(text);
  // Holds the line number expected next from each thread. Threads may interleave freely, but the
  // lines of one thread must come as 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(StartsWithTimeStamp(line)) << line;
    int thread = -1, index = -1, end = 0;
    // Starts after the 23 characters of the time stamp. %n stores how much was read and does not
    // count as a conversion, hence the 2.
    ASSERT_EQ(
        std::sscanf(line.c_str() + 23, " INFO - thread %d line %d\r%n", &thread, &index, &end), 2)
        << line;
    // Nothing may follow the parsed part, so two lines run together would fail here. If parsing
    // stops early, end stays 0 and fails too.
    ASSERT_EQ(static_cast<std::size_t>(end) + 23, line.size()) << line;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    EXPECT_EQ(index, next[thread]++) << line;
    ++count;
  }
  // Catches lost lines, which the order check misses when they are a thread's last ones.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(VEQLoggerTest, UnwritableLogFolderDropsLinesWithoutFailing) {
  // A file where the folder should be: every write fails, also for root.
  fs::remove_all(Logs());
  // The folder path ends in a slash, which has to go before it can name a file.
  const std::string folderAsFile = Logs().substr(0, Logs().size() - 1);
  test::WriteFile(folderAsFile, "in the way");
  TVEQLogger logger;
  logger.Error("dropped");
  // The lines of a failed write are thrown away, not kept for the next flush: "dropped" stays
  // absent even after the folder is usable again.
  EXPECT_NO_THROW(logger.Flush());

  fs::remove(folderAsFile);
  fs::create_directory(folderAsFile);
  logger.Info("kept");
  logger.Flush();
  const std::string file = test::ReadFile(LogFile());
  EXPECT_THAT(file, HasSubstr("INFO - kept"));
  EXPECT_THAT(file, ::testing::Not(HasSubstr("dropped")));
}

TEST_F(VEQLoggerTest, ReadOnlyLogFolderDropsLinesWithoutFailing) {
  // Permission bits do not stop root, so the write would succeed. The test above covers failing
  // writes for root as well.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::permissions(Logs(), fs::perms(0555));
  TVEQLogger logger;
  logger.Error("dropped");
  EXPECT_NO_THROW(logger.Flush());
  // Gives back the write bit, without which the next flush could not create the log file.
  fs::permissions(Logs(), fs::perms(0755));
  logger.Info("kept");
  logger.Flush();
  EXPECT_THAT(test::ReadFile(LogFile()), ::testing::Not(HasSubstr("dropped")));
}

}  // namespace
}  // namespace veq
