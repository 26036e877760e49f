#pragma once
// Where the desktop program's diagnostics send their reports: the process-wide crash reporter
// (TSentry), or one a test installs to see what would have been sent.

#include <memory>
#include <string>

namespace veq {

// One message report with its extra data (compact JSON text of an object), an optional text
// attachment and an optional fingerprint.
struct TCrashMessage {
  std::string Message;
  std::string Extra;
  std::string AttachmentName;
  std::string Attachment;
  std::string Fingerprint;
};

class ICrashReports {
 public:
  virtual ~ICrashReports() = default;
  virtual bool IsInitialized() = 0;
  virtual void CaptureMessage(const TCrashMessage& message) = 0;
};
using ICrashReportsPtr = std::shared_ptr<ICrashReports>;

// The reporter in use: TSentry unless a test installed another.
ICrashReportsPtr CrashReports();
// Installs `reports` and returns the previous one; nullptr restores TSentry. For tests.
ICrashReportsPtr SetCrashReports(ICrashReportsPtr reports);

}  // namespace veq
