#include "gui/startup/start_up.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLocalSocket>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "foundation/settings/reg_utils.h"
#include "foundation/text/text_case.h"
#include "gui/seams/prompter.h"
#include "gui/text_format.h"
#include "ipc/ipc_wire.h"
#include "platform/single_instance.h"

namespace veq {
namespace {

constexpr int kHandOverConnectMs = 5000;
constexpr int kHandOverWriteMs = 1000;
constexpr int kAcquireAttempts = 2;

struct TSwitch {
  std::string_view Name;
  std::function<void()> TStartUpActions::*Action;
  bool EndsProgram;
};

constexpr std::array<TSwitch, 9> kSwitches = {{
    {"/VERIFY", &TStartUpActions::Verify, true},
    {"/RESTARTBROWSERS", &TStartUpActions::RestartBrowsers, true},
    {"/CLOSEALL", &TStartUpActions::CloseAll, true},
    {"/UNINSTALL", &TStartUpActions::Uninstall, true},
    {"/STARTSERVICE", &TStartUpActions::StartService, true},
    {"/UPDATE", &TStartUpActions::Update, true},
    {"/UPDATEFORCE", &TStartUpActions::UpdateForce, true},
    {"/UPDATESILENT", &TStartUpActions::UpdateSilent, true},
    {"/MINIMIZED", &TStartUpActions::Minimized, false},
}};

const TSwitch* FindSwitch(std::string_view argument) {
  for (const TSwitch& entry : kSwitches) {
    if (EqualsIgnoreAsciiCase(argument, entry.Name)) return &entry;
  }
  return nullptr;
}

// Why the name could not be taken though nobody holds it.
std::string CannotHoldText(const std::string& name) {
  if (name.empty()) {
    return FormatText(
        "Tessaline cannot start: it has no folder of your own for its "
        "single-instance name (neither $XDG_RUNTIME_DIR nor ~/%s is a folder of "
        "yours that only you may enter).",
        {std::string(kHomeInstanceFolder)});
  }
  return FormatText("Tessaline cannot start: its single-instance name \"%s\" cannot be made.",
                    {name});
}

}  // namespace

bool TStartUp::Process(std::string_view argument, const TStartUpActions& actions) {
  try {
    const TSwitch* entry = FindSwitch(argument);
    if (entry == nullptr) return false;
    const auto& action = actions.*(entry->Action);
    if (action) action();
    return entry->EndsProgram;
  } catch (...) {
    return true;
  }
}

bool TStartUp::IsWindowless(std::string_view argument) {
  const TSwitch* entry = FindSwitch(argument);
  return entry != nullptr && entry->EndsProgram && entry->Name != "/UNINSTALL";
}

void TStartUp::Uninstall(const std::function<void()>& showFeedback) {
  const IRegUtilsPtr registry = OpenProductRegistry(rkProduct, false);
  if (!registry || !registry->getRegSetting("showFeedback").empty()) return;
  registry->setRegSetting("showFeedback", "true");
  if (showFeedback) showFeedback();
}

TInstanceCheck TStartUp::CheckIfAlreadyStarted(TSingleInstance& instance, const std::string& name,
                                               const std::string& pipePath) {
  try {
    for (int attempt = 0; attempt < kAcquireAttempts; ++attempt) {
      switch (name.empty() ? TAcquireResult::Failed : instance.Acquire(name)) {
        case TAcquireResult::Acquired:
          return {};
        case TAcquireResult::Failed:
          return {TInstanceCheck::Blocked, CannotHoldText(name)};
        case TAcquireResult::InUse:
          break;
      }
      const std::optional<TInstanceHolder> holder = TSingleInstance::Holder(name);
      if (holder && holder->Uid == getuid()) {
        HandOver(pipePath);
        return {TInstanceCheck::HandedOver, {}};
      }
      if (holder) {
        return {TInstanceCheck::Blocked,
                FormatText("Tessaline cannot start: its single-instance name \"%s\" is held by "
                           "a process of user id %s.",
                           {name, std::to_string(holder->Uid)})};
      }
      // Nobody answers: the holder may have just ended, so the name is tried once more.
    }
    return {TInstanceCheck::Blocked,
            FormatText("Tessaline cannot start: its single-instance name \"%s\" is held by a "
                       "process that does not answer.",
                       {name})};
  } catch (...) {
    return {};
  }
}

void TStartUp::ReportBlockedStart(const std::string& reason) {
  std::fprintf(stderr, "%s\n", reason.c_str());
  const QString platform = QGuiApplication::platformName();
  if (platform.isEmpty() || platform == "offscreen" || platform == "minimal") return;
  Prompter().ShowMessage(TMessageKind::mkError, "Tessaline", reason);
}

bool TStartUp::HandOver(const std::string& pipePath) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(pipePath));
  if (!socket.waitForConnected(kHandOverConnectMs)) return false;
  const std::string frame =
      FrameIpcMessage(WriteIpcMessage(nlohmann::ordered_json{{"command", "ShowMainForm"}}));
  socket.write(frame.data(), static_cast<qint64>(frame.size()));
  QDeadlineTimer deadline(kHandOverWriteMs);
  bool written = socket.bytesToWrite() == 0 ||
                 socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
  // The service greets every client; leaving before the greeting has arrived could fail the
  // service's write to us, and it drops a client whose write failed, message and all.
  written = written && (socket.bytesAvailable() > 0 ||
                        socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())));
  socket.disconnectFromServer();
  return written;
}

}  // namespace veq
