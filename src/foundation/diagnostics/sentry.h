#pragma once
// Crash reports: error log lines, exceptions and explicit messages of the running program sent
// to a crash-report service, with the last 100 log lines as breadcrumbs.
//
// Reporting is permitted only while the permission callback says so (an error in it denies); a
// process sends each distinct event once and at most 20 events in all. User folders and web
// addresses are scrubbed from every text that leaves. Events are built on the reporting thread
// and posted by one sender thread; nothing here raises, waits on the network or writes to disk.
//
// TSentry is the process-wide reporter: the core's start calls TSentry::Init and then installs
// TSentry::HandleLog as the LogHook; its stop clears the hook and calls TSentry::Shutdown.
// TSentryReporter is the same reporter as an object of its own.

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "foundation/diagnostics/sentry_endpoint.h"
#include "foundation/diagnostics/sentry_envelope.h"

namespace veq {

class TSentrySender;

// Whether reports may be sent now. Called without any lock of the reporter held.
using TSentryIsAllowed = std::function<bool()>;

class TSentryReporter {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;

  // Reports go to `endpoint`; with an incomplete one nothing is sent. `clock` dates breadcrumbs
  // and envelopes (the system clock when empty).
  explicit TSentryReporter(TSentryEndpoint endpoint = TSentryEndpoint::BuiltIn(),
                           TClock clock = {});
  // Shutdown.
  ~TSentryReporter();
  TSentryReporter(const TSentryReporter&) = delete;
  TSentryReporter& operator=(const TSentryReporter&) = delete;

  // Starts recording and reporting. `release` gets the prefix "veq-linux@" unless it has it.
  // Called again, it replaces the values and keeps the sender, the seen events and their count.
  // Exception stacks are not recorded when they are raised: `trackRaiseStacks` changes nothing
  // and every report carries the stack of the call that reports it.
  void Init(std::string_view component, std::string_view release, TSentryIsAllowed isAllowed,
            std::string_view userId, bool trackRaiseStacks);
  // Stops recording; waits up to 2000 ms for the queued envelopes to leave, then stops the
  // sender and drops what is left. Does nothing before Init.
  void Shutdown();
  bool IsInitialized() const;

  void AddBreadcrumb(std::string_view level, std::string_view msg);
  // The LogHook: every line becomes a breadcrumb, an "ERROR" line an event too.
  void HandleLog(std::string_view status, std::string_view msg);
  // An exception (nothing for an empty pointer), by its class name and message.
  void CaptureException(std::exception_ptr e, bool handled);
  // A message with optional extra data (the compact JSON text of an object), a text attachment
  // (sent only with a name; its last 65536 characters) and a fingerprint.
  void CaptureMessage(std::string_view msg, std::string_view extra = {},
                      std::string_view attachmentName = {}, std::string_view attachment = {},
                      std::string_view fingerprint = {});
  // An error log line: level "warning" for a failed download, else "error"; inside a catch
  // block it is reported under the class name of the exception being handled.
  void CaptureLogError(std::string_view msg);
  // True when there is no sender or it became idle within `timeoutMs`.
  bool Flush(int timeoutMs);

 private:
  static constexpr std::size_t kBreadcrumbs = 100;

  bool ShouldSend();
  bool FirstOccurrence(std::string_view type, std::string_view message);
  // The current stack without the reporter's own frames.
  std::string CurrentFrames();
  void Send(TSentryEvent event);

  const TSentryEndpoint endpoint_;
  const TClock clock_;
  const std::string osVersion_;

  mutable std::mutex lock_;  // guards everything below; never held while calling out
  bool initialized_ = false;
  std::string component_;
  std::string release_;
  std::string userId_;
  std::shared_ptr<const TSentryIsAllowed> isAllowed_;
  std::unordered_set<std::string> seenKeys_;
  int sentCount_ = 0;
  std::array<TSentryBreadcrumb, kBreadcrumbs> breadcrumbs_;
  std::size_t nextBreadcrumb_ = 0;
  std::size_t filledBreadcrumbs_ = 0;
  std::shared_ptr<TSentrySender> sender_;
};

// The process-wide reporter, sending to the endpoint the build was configured with. Once it
// has been initialised, Shutdown also runs when the process exits.
class TSentry {
 public:
  static void Init(std::string_view component, std::string_view release, TSentryIsAllowed isAllowed,
                   std::string_view userId, bool trackRaiseStacks);
  static void Shutdown();
  // Frees the reporter (a later call makes a fresh one), for a library being unloaded: its
  // memory would outlive the library's code. Only when no thread can log any more.
  static void Release();
  static bool IsInitialized();
  static void AddBreadcrumb(std::string_view level, std::string_view msg);
  static void HandleLog(std::string_view status, std::string_view msg);
  static void CaptureException(std::exception_ptr e, bool handled);
  static void CaptureMessage(std::string_view msg, std::string_view extra = {},
                             std::string_view attachmentName = {}, std::string_view attachment = {},
                             std::string_view fingerprint = {});
  static void CaptureLogError(std::string_view msg);
  static bool Flush(int timeoutMs);
  static std::string ScrubText(std::string_view value);
};

}  // namespace veq
