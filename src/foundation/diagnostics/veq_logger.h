#pragma once
// The core's file logger. Lines are queued in memory by any thread and appended once a second
// by the timer thread "Log" to LogFilePath (the data folder's logs/service.log, UTF-8 with a
// byte-order mark), one line per entry:
//   2024-05-01 13:45:07.123 INFO - [Core] Starting.
// Messages are written unchanged; a message with line breaks spans several lines. At start the
// previous run's file is moved aside as "service.yyyy-mm-dd_hh-nn-ss.log" and files of the log
// folder older than RetentionDays are deleted. Logging never raises to its caller, and a batch
// whose append fails is dropped.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log.h"

namespace veq {

class TThreadTimer;

class TVEQLogger final : public ILog {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;
  // The listener: every Error, Warning and Info line as "STATUS: msg", and the Verbose text.
  using TLogEvent = std::function<void(TVEQLogger& sender, const std::string& text)>;

  // Rotates the previous log, cleans the folder (logging "Cleaned old logs." when it deleted
  // something) and starts the flush timer; a failure of one step does not skip the others.
  // `clock` gives the time of lines and file names (the system clock when empty).
  explicit TVEQLogger(TClock clock = {});
  // Stops the flush timer; lines queued since the last flush are discarded.
  ~TVEQLogger() override;
  TVEQLogger(const TVEQLogger&) = delete;
  TVEQLogger& operator=(const TVEQLogger&) = delete;

  void Error(std::string_view msg) override;
  void Warning(std::string_view msg) override;
  void Info(std::string_view msg) override;
  void Verbose(std::string_view msg) override;
  void NativeLog(int tp, std::string_view msg) override;

  // Appends the queued lines now (the timer's tick; the core's stop calls it too).
  void Flush();
  // For an owner about to be unloaded: stops the flush timer, then writes what is queued. Lines
  // still queue while it is off.
  void StopFlushTimer();
  void StartFlushTimer();

  // While inactive nothing is queued or written; lines already queued wait for reactivation.
  bool Active() const { return active_.load(); }
  void SetActive(bool value) { active_.store(value); }
  // Safe to change while other threads log; an empty event removes the listener.
  void SetOnLogMessage(TLogEvent onLogMessage);

  const std::string& LogFilePath() const { return logFilePath_; }
  const std::string& LogDirectory() const { return logDirectory_; }
  int RetentionDays() const { return kRetentionDays; }
  std::string_view LogPrefix() const { return kLogPrefix; }

  // Deletes every file (whatever its name; sub-folders stay) of `logDirectory` (LogsDir when
  // empty) whose age in whole days exceeds `retentionDays`. True when it deleted any.
  static bool CleanOldLogs(
      const std::string& logDirectory, int retentionDays,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

 private:
  static constexpr int kRetentionDays = 30;
  static constexpr std::string_view kLogPrefix = "service";

  void Log(std::string_view status, std::string_view msg);
  void Notify(const std::string& text);
  void RotatePreviousLog();

  const TClock clock_;
  const std::string logFilePath_;
  const std::string logDirectory_;
  std::atomic<bool> active_{true};
  std::atomic<std::shared_ptr<const TLogEvent>> onLogMessage_;
  std::mutex lock_;  // guards pending_; held through the append
  std::vector<std::string> pending_;
  std::unique_ptr<TThreadTimer> timer_;
};

}  // namespace veq
