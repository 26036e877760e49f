/*
 * Collects log lines in memory and writes them to the service log in batches. A line goes first to
 * the process-wide hook and the listener, then, while the logger is active, gets its time and
 * joins the queue; Flush, run by the timer or called directly, joins the queue into one text and
 * appends it. The constructor moves the old file aside before the timer starts, so no new line can
 * land in the previous run's log. The listener and the active flag are atomics, while the queue
 * has its own mutex.
 */
#include "foundation/diagnostics/veq_logger.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "foundation/diagnostics/log_time.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/thread_timer.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr int kFlushInterval = 1000;
// Names tried after "<prefix>.<time>.log" when starts fall in the same second.
constexpr int kMaxRotationSuffix = 100;

std::tm LocalTime(system_clock::time_point time) {
  const std::time_t seconds = system_clock::to_time_t(time);
  std::tm local{};
  // localtime_r fills the caller's struct, whereas localtime shares one static result between
  // threads.
  localtime_r(&seconds, &local);
  return local;
}

// "yyyy-mm-dd_hh-nn-ss", local time.
std::string FileTime(system_clock::time_point time) {
  const std::tm t = LocalTime(time);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Moves `from` to `to` unless `to` exists; 0 or the errno value (EEXIST for an existing target).
int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL means the file system does not support the flag, ENOSYS that the kernel lacks the call.
  // Any other error, EEXIST included, is final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // Until this succeeds the file has both names; if it fails, both remain and the caller gets the
  // error.
  return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string LogLineTime(system_clock::time_point time) {
  const std::tm t = LocalTime(time);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()) % 1000;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<int>((millis.count() + 1000) % 1000));
  return text;
}

TVEQLogger::TVEQLogger(TClock clock)
    : clock_(clock ? std::move(clock) : TClock([] { return system_clock::now(); })),
      logFilePath_(Paths().ServiceLogFile),
      logDirectory_(Paths().LogsDir) {
  // Each step has its own guard: a failed rotation must not cost the clean-up or the timer.
  try {
    RotatePreviousLog();
  } catch (...) {
  }
  try {
    // Renaming keeps a file's modification time, so a log just moved aside is deleted here at once
    // if it was last written long enough ago.
    if (CleanOldLogs(logDirectory_, kRetentionDays, clock_())) Info("Cleaned old logs.");
  } catch (...) {
  }
  try {
    timer_ = std::make_unique<TThreadTimer>(
        kFlushInterval, [this] { Flush(); }, "Log");
    timer_->SetEnabled(true);
  } catch (...) {  // without a timer the lines still leave through Flush
  }
}

// The timer's callback uses lock_ and pending_ through `this`, so the timer has to go while they
// still exist.
TVEQLogger::~TVEQLogger() { timer_.reset(); }

void TVEQLogger::StopFlushTimer() {
  // timer_ is null when the constructor could not create it; the flush below still runs.
  if (timer_ != nullptr) timer_->SetEnabled(false);
  Flush();
}

void TVEQLogger::StartFlushTimer() {
  if (timer_ != nullptr) timer_->SetEnabled(true);
}

void TVEQLogger::Error(std::string_view msg) { Log("ERROR", msg); }
void TVEQLogger::Warning(std::string_view msg) { Log("WARNING", msg); }
void TVEQLogger::Info(std::string_view msg) { Log("INFO", msg); }

// Goes to the listener alone: no hook, no queue, no file.
void TVEQLogger::Verbose(std::string_view msg) {
  try {
    Notify(std::string(msg));
  } catch (...) {
  }
}

void TVEQLogger::NativeLog(int tp, std::string_view msg) {
  switch (tp) {
    case 0:
      return Info(msg);
    case 1:
      return Warning(msg);
    case 2:
      return Error(msg);
    case 3:
      return Verbose(msg);
    default:
      return;
  }
}

void TVEQLogger::SetOnLogMessage(TLogEvent onLogMessage) {
  // A thread that has already loaded the old listener keeps it alive and may still be calling it
  // after this returns.
  onLogMessage_.store(onLogMessage ? std::make_shared<const TLogEvent>(std::move(onLogMessage))
                                   : nullptr);
}

void TVEQLogger::Log(std::string_view status, std::string_view msg) {
  LogHook::Call(status, msg);
  try {
    // Checked first so that no text is built without a listener. This comes before the active_
    // test, so the listener hears lines even while the logger is inactive, and lock_ is not held,
    // so it may call Flush.
    if (onLogMessage_.load()) Notify(std::string(status).append(": ").append(msg));
  } catch (...) {
  }
  if (!active_.load()) return;
  try {
    std::string line = LogLineTime(clock_());
    line.append(" ").append(status).append(" - ").append(msg);
    std::lock_guard lock(lock_);
    pending_.push_back(std::move(line));
  } catch (...) {
  }
}

void TVEQLogger::Notify(const std::string& text) {
  // Loaded again because the listener may have been removed since the check in Log; the local
  // pointer keeps it alive during the call.
  if (const std::shared_ptr<const TLogEvent> handler = onLogMessage_.load())
    (*handler)(*this, text);
}

void TVEQLogger::Flush() {
  try {
    // Holding the lock through the append keeps batches in queue order when the timer and another
    // caller flush together; threads that log meanwhile wait for the disk.
    std::lock_guard lock(lock_);
    if (pending_.empty() || !active_.load()) return;
    std::string text;
    for (const std::string& line : pending_) text.append(line).append("\r\n");
    TFileUtils::AppendTextToFile(logFilePath_, text);
    pending_.clear();  // a failed append drops the batch
  } catch (...) {
  }
}

void TVEQLogger::RotatePreviousLog() {
  std::error_code error;
  if (!fs::exists(logFilePath_, error)) return;
  // Nothing is put between folder and prefix, so logDirectory_ must end with a slash. The time is
  // that of this start, not of the previous run.
  const std::string stem = logDirectory_ + std::string(kLogPrefix) + "." + FileTime(clock_());
  for (int suffix = 0; suffix <= kMaxRotationSuffix; ++suffix) {
    const std::string target =
        stem + (suffix == 0 ? std::string() : "_" + std::to_string(suffix)) + ".log";
    // Only a taken name leads to another try; success or any other error ends the rotation. When
    // all names are taken the old file stays where it is.
    if (MoveWithoutReplacing(logFilePath_, target) != EEXIST) return;
  }
}

bool TVEQLogger::CleanOldLogs(const std::string& logDirectory, int retentionDays,
                              system_clock::time_point now) {
  const std::string folder = logDirectory.empty() ? Paths().LogsDir : logDirectory;
  bool deleted = false;
  std::error_code error;
  // The error_code forms keep a missing or unreadable folder from throwing; the loop simply ends.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_directory(ignored)) continue;
    const fs::file_time_type written = it->last_write_time(ignored);
    if (ignored) continue;
    const auto age =
        std::chrono::floor<std::chrono::days>(now - fs::file_time_type::clock::to_sys(written));
    // Age is rounded down to whole days: with a limit of 30, a file aged 30 days and 23 hours
    // stays and one aged 31 days goes. A modification time in the future gives a negative age, so
    // that file stays.
    if (age.count() > retentionDays && fs::remove(it->path(), ignored)) deleted = true;
  }
  return deleted;
}

}  // namespace veq
