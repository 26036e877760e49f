/*
 * Keeps one reporter for the whole process under a lock, made on first request to forward to
 * TSentry. Callers hold a shared pointer, so a reporter that is swapped out stays alive until its
 * last user lets go.
 */
#include "gui/diagnostics/crash_reports.h"

#include <mutex>

#include "foundation/diagnostics/sentry.h"

namespace veq {
namespace {

class TSentryReports final : public ICrashReports {
 public:
  bool IsInitialized() override { return TSentry::IsInitialized(); }
  void CaptureMessage(const TCrashMessage& message) override {
    TSentry::CaptureMessage(message.Message, message.Extra, message.AttachmentName,
                            message.Attachment, message.Fingerprint);
  }
};

std::mutex gReportsLock;
ICrashReportsPtr gReports;

}  // namespace

ICrashReportsPtr CrashReports() {
  std::lock_guard lock(gReportsLock);
  // Also true again after nullptr was installed.
  if (!gReports) gReports = std::make_shared<TSentryReports>();
  return gReports;
}

ICrashReportsPtr SetCrashReports(ICrashReportsPtr reports) {
  std::lock_guard lock(gReportsLock);
  ICrashReportsPtr previous = std::move(gReports);
  gReports = std::move(reports);
  return previous;
}

}  // namespace veq
