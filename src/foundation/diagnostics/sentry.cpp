#include "foundation/diagnostics/sentry.h"

#include <cxxabi.h>
#include <sys/utsname.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

#include "foundation/diagnostics/sentry_sender.h"
#include "foundation/diagnostics/sentry_stack.h"
#include "foundation/exceptions.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

constexpr int kMaxEvents = 20;
constexpr std::size_t kKeyUnits = 300;
constexpr int kShutdownWaitMs = 2000;
constexpr std::string_view kReleasePrefix = "veq-linux@";

std::string KernelRelease() {
  utsname name{};
  return uname(&name) == 0 ? std::string(name.release) : std::string();
}

struct TExceptionText {
  std::string Type;
  std::string Message;
};

TExceptionText DescribeException(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const CustomVeqException& x) {
    return {x.ClassName(), x.what()};
  } catch (const std::exception& x) {
    return {DemangleSymbol(typeid(x).name()), x.what()};
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return {type != nullptr ? DemangleSymbol(type->name()) : "unknown", {}};
  }
}

}  // namespace

TSentryReporter::TSentryReporter(TSentryEndpoint endpoint, TClock clock)
    : endpoint_(std::move(endpoint)),
      clock_(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }),
      osVersion_(KernelRelease()) {}

TSentryReporter::~TSentryReporter() { Shutdown(); }

void TSentryReporter::Init(std::string_view component, std::string_view release,
                           TSentryIsAllowed isAllowed, std::string_view userId,
                           bool /*trackRaiseStacks*/) {
  std::lock_guard lock(lock_);
  component_ = component;
  release_ = StartsWithIgnoreAsciiCase(release, kReleasePrefix)
                 ? std::string(release)
                 : std::string(kReleasePrefix) + std::string(release);
  isAllowed_ = isAllowed ? std::make_shared<const TSentryIsAllowed>(std::move(isAllowed)) : nullptr;
  userId_ = userId;
  if (!sender_ && endpoint_.Configured()) sender_ = std::make_shared<TSentrySender>(endpoint_);
  initialized_ = true;
}

void TSentryReporter::Shutdown() {
  std::shared_ptr<TSentrySender> sender;
  {
    std::lock_guard lock(lock_);
    initialized_ = false;
    sender = std::move(sender_);
  }
  if (!sender) return;
  sender->WaitIdle(kShutdownWaitMs);
  sender->Stop();
}

bool TSentryReporter::IsInitialized() const {
  std::lock_guard lock(lock_);
  return initialized_;
}

void TSentryReporter::AddBreadcrumb(std::string_view level, std::string_view msg) {
  const auto now = clock_();
  std::lock_guard lock(lock_);
  if (!initialized_) return;
  breadcrumbs_[nextBreadcrumb_] = {now, std::string(level), std::string(msg)};
  nextBreadcrumb_ = (nextBreadcrumb_ + 1) % kBreadcrumbs;
  if (filledBreadcrumbs_ < kBreadcrumbs) ++filledBreadcrumbs_;
}

void TSentryReporter::HandleLog(std::string_view status, std::string_view msg) {
  if (!IsInitialized()) return;
  AddBreadcrumb(status, msg);
  if (status == "ERROR") CaptureLogError(msg);
}

void TSentryReporter::CaptureException(std::exception_ptr e, bool handled) {
  if (!e || !ShouldSend()) return;
  TExceptionText text = DescribeException(e);
  if (!FirstOccurrence(text.Type, text.Message)) return;
  TSentryEvent event;
  event.Level = "error";
  event.ExceptionType = std::move(text.Type);
  event.ExceptionValue = ScrubText(text.Message);
  event.Handled = handled;
  event.Frames = CurrentFrames();
  Send(std::move(event));
}

void TSentryReporter::CaptureMessage(std::string_view msg, std::string_view extra,
                                     std::string_view attachmentName, std::string_view attachment,
                                     std::string_view fingerprint) {
  if (!ShouldSend() || !FirstOccurrence("Message", msg)) return;
  TSentryEvent event;
  event.Level = "error";
  event.ExceptionType = "Message";
  event.ExceptionValue = ScrubText(msg);
  event.Frames = CurrentFrames();
  event.Fingerprint = fingerprint;
  event.Extra = extra;
  event.AttachmentName = attachmentName;
  event.Attachment = attachment;
  Send(std::move(event));
}

void TSentryReporter::CaptureLogError(std::string_view msg) {
  if (!ShouldSend()) return;
  const std::exception_ptr handling = std::current_exception();
  std::string type = handling ? DescribeException(handling).Type : std::string("LogError");
  if (!FirstOccurrence(type, msg)) return;
  TSentryEvent event;
  event.Level = IsNetworkError(msg) ? "warning" : "error";
  event.ExceptionType = std::move(type);
  event.ExceptionValue = ScrubText(msg);
  event.Frames = CurrentFrames();
  Send(std::move(event));
}

bool TSentryReporter::Flush(int timeoutMs) {
  std::shared_ptr<TSentrySender> sender;
  {
    std::lock_guard lock(lock_);
    sender = sender_;
  }
  return !sender || sender->WaitIdle(timeoutMs);
}

bool TSentryReporter::ShouldSend() {
  std::shared_ptr<const TSentryIsAllowed> isAllowed;
  {
    std::lock_guard lock(lock_);
    if (!initialized_ || sentCount_ >= kMaxEvents) return false;
    isAllowed = isAllowed_;
  }
  if (!isAllowed) return false;
  try {
    return (*isAllowed)();
  } catch (...) {  // a failing callback denies
    return false;
  }
}

bool TSentryReporter::FirstOccurrence(std::string_view type, std::string_view message) {
  std::string key(type);
  key += '|';
  key += message;
  key.resize(Utf16Prefix(key, kKeyUnits).size());
  std::lock_guard lock(lock_);
  if (sentCount_ >= kMaxEvents || !seenKeys_.insert(std::move(key)).second) return false;
  ++sentCount_;
  return true;
}

__attribute__((noinline)) std::string TSentryReporter::CurrentFrames() {
  // This function, BuildStackFrames and the capture that called it.
  return BuildStackFrames(3);
}

void TSentryReporter::Send(TSentryEvent event) {
  TSentryScope scope;
  std::vector<TSentryBreadcrumb> breadcrumbs;
  std::shared_ptr<TSentrySender> sender;
  {
    std::lock_guard lock(lock_);
    if (!sender_) return;
    sender = sender_;
    scope = {component_, release_, userId_, osVersion_};
    breadcrumbs.reserve(filledBreadcrumbs_);
    const std::size_t oldest = (nextBreadcrumb_ + kBreadcrumbs - filledBreadcrumbs_) % kBreadcrumbs;
    for (std::size_t i = 0; i < filledBreadcrumbs_; ++i) {
      breadcrumbs.push_back(breadcrumbs_[(oldest + i) % kBreadcrumbs]);
    }
  }
  event.EventId = NewEventId();
  event.Breadcrumbs = BuildBreadcrumbsJson(breadcrumbs);
  sender->Enqueue(BuildSentryEnvelope(endpoint_, scope, event, clock_()));
}

namespace {

// Never destroyed at exit: logging threads may still call the hook while the process exits.
// Only a library that is unloaded frees it (TSentry::Release), its threads gone by then.
std::atomic<TSentryReporter*> gProcessReporter{nullptr};

TSentryReporter& ProcessReporter() {
  TSentryReporter* reporter = gProcessReporter.load(std::memory_order_acquire);
  if (reporter != nullptr) return *reporter;
  auto created = std::make_unique<TSentryReporter>();
  if (gProcessReporter.compare_exchange_strong(reporter, created.get(),
                                               std::memory_order_acq_rel)) {
    return *created.release();
  }
  return *reporter;  // another thread's, made meanwhile
}

}  // namespace

void TSentry::Init(std::string_view component, std::string_view release, TSentryIsAllowed isAllowed,
                   std::string_view userId, bool trackRaiseStacks) {
  ProcessReporter().Init(component, release, std::move(isAllowed), userId, trackRaiseStacks);
  // Registered after the sender has set up its TLS library, so that this runs before the
  // library's own clean-up at exit.
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit([] { TSentry::Shutdown(); }); });
}

void TSentry::Shutdown() { ProcessReporter().Shutdown(); }
void TSentry::Release() { delete gProcessReporter.exchange(nullptr, std::memory_order_acq_rel); }
bool TSentry::IsInitialized() { return ProcessReporter().IsInitialized(); }
void TSentry::AddBreadcrumb(std::string_view level, std::string_view msg) {
  ProcessReporter().AddBreadcrumb(level, msg);
}
void TSentry::HandleLog(std::string_view status, std::string_view msg) {
  ProcessReporter().HandleLog(status, msg);
}
void TSentry::CaptureException(std::exception_ptr e, bool handled) {
  ProcessReporter().CaptureException(std::move(e), handled);
}
void TSentry::CaptureMessage(std::string_view msg, std::string_view extra,
                             std::string_view attachmentName, std::string_view attachment,
                             std::string_view fingerprint) {
  ProcessReporter().CaptureMessage(msg, extra, attachmentName, attachment, fingerprint);
}
void TSentry::CaptureLogError(std::string_view msg) { ProcessReporter().CaptureLogError(msg); }
bool TSentry::Flush(int timeoutMs) { return ProcessReporter().Flush(timeoutMs); }
std::string TSentry::ScrubText(std::string_view value) { return veq::ScrubText(value); }

}  // namespace veq
