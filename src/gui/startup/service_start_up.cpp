// The start-up's service duties: keeping the service running, the "/VERIFY" repair and the
// "/CLOSEALL" shut-down.

#include <stdlib.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "foundation/diagnostics/sentry.h"
#include "foundation/files/paths.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/settings/settings_component.h"
#include "foundation/system/account.h"
#include "foundation/system/firewall.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/scheduled_tasks.h"
#include "gui/ipc/ipc_client.h"
#include "gui/ipc/pipe_access.h"
#include "gui/localization/localization.h"
#include "gui/seams/prompter.h"
#include "gui/service/event_wait.h"
#include "gui/service/service_utils.h"
#include "gui/startup/start_up.h"

namespace veq {
namespace {

constexpr int kStartPendingWaitMs = 3000;
constexpr int kStartWaitMs = 1000;
constexpr int kRepairWaitMs = 2000;
constexpr int kQuitWriteMs = 1000;
constexpr int kWatchdogMs = 10000;
constexpr int kServiceStopSeconds = 20;
constexpr int kProgramStopSeconds = 5;
constexpr int kCloseSettleMs = 1000;
constexpr const char* kUsersGroup = "tessaline";

// The user who ran pkexec joins the group that may talk to the service; it counts from the
// user's next sign-in.
void AddInvokingUserToGroup() {
  const char* uidText = getenv("PKEXEC_UID");
  if (uidText == nullptr || *uidText == '\0') return;
  char* end = nullptr;
  const unsigned long uid = strtoul(uidText, &end, 10);
  if (*end != '\0') return;
  const std::optional<TAccount> account = LookUpAccount(static_cast<uid_t>(uid));
  if (!account) return;
  TProcessUtils::ExecuteAndCapture({"usermod", "-a", "-G", kUsersGroup, account->Name}, {}, 30000);
}

// Every step but the last two of the shut-down; the watchdog runs it too.
void StopEverything() {
  TServiceUtils::StopVEQService();
  TProcessUtils::EnsureProcessStopped(Paths().ServiceExeFile, kServiceStopSeconds);
  TProcessUtils::EnsureProcessStopped(Paths().GuiExeFile, kProgramStopSeconds);
  TServiceUtils::TerminateService();
}

}  // namespace

void TStartUp::EnsureServiceStarted() {
  try {
    // The pipe would refuse this user whatever runs; a service started as the user helps no one.
    if (OutsideServiceGroup(GroupStanding(PipeAccessFacts()))) return;
    if (TServiceUtils::GetServicePID() != 0) return;
    std::string repair;
    switch (TServiceUtils::ServiceGetStatus()) {
      case kServiceStartPending:
        WaitWithEvents(kStartPendingWaitMs);
        return;
      case kServiceStopped:
        TServiceUtils::StartService();
        WaitWithEvents(kStartWaitMs);
        if (TServiceUtils::GetServicePID() != 0 ||
            TServiceUtils::ServiceGetStatus() == kServiceStartPending) {
          return;
        }
        repair = "/startService";
        break;
      case kServiceMissing:
        repair = "/VERIFY";
        break;
      default:
        return;
    }
    if (ServiceRepairAsked) return;
    ServiceRepairAsked = true;
    const std::string question = LocalizedText(
        "TForm3.IDS_42", "The filtering service is not working, do you want to start it?");
    if (Prompter().AskYesNo("Tessaline", question)) {
      TProcessUtils::RunAsAdmin(Paths().GuiExeFile, {repair}, true, false);
      WaitWithEvents(kRepairWaitMs);
    }
  } catch (...) {
  }
}

void TStartUp::KeepServiceAlive() {
  if (TServiceUtils::ServiceStoppedOnPurpose()) return;
  EnsureServiceStarted();
}

void TStartUp::Verify(const TSettingsComponent& settings) {
  try {
    TFirewallUtils::AddToFirewall();
    TServiceUtils::VerifyInstallService();
    if (settings.GetAutoUpdate()) EnsureUpdaterTask();
    TRegUtils::RunAtAStartup(settings.GetLaunchAtStartup());
    AddInvokingUserToGroup();
    if (TServiceUtils::ServiceGetStatus() != kServiceRunning) TServiceUtils::StartService();
  } catch (...) {
    TSentry::CaptureException(std::current_exception(), true);
  }
  try {
    if (TServiceUtils::GetServicePID() == 0) TServiceUtils::InstallServiceSC();
  } catch (...) {
    TSentry::CaptureException(std::current_exception(), true);
  }
}

void TStartUp::CloseAll(TVEQIPCClient& client) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWatchdogMs));
    StopEverything();
  }).detach();
  try {
    client.SetActive(true);
    client.SendCommand("QuitForce");
    client.WaitForResponses(kQuitWriteMs);
  } catch (...) {
  }
  StopEverything();
  if (TServiceUtils::GetServicePID() != 0) TServiceUtils::StopServiceSC();
  WaitWithEvents(kCloseSettleMs);
}

}  // namespace veq
