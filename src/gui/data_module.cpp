#include "gui/data_module.h"

#include <QCoreApplication>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "foundation/files/paths.h"
#include "foundation/settings/update_interval.h"
#include "foundation/text/json_reader.h"
#include "foundation/text/json_writer.h"
#include "gui/localization/localization.h"
#include "gui/seams/prompter.h"
#include "gui/text_format.h"

namespace veq {
namespace {

constexpr int kFirstGreeting = 1000;
constexpr int kGreetingRetry = 5000;
constexpr int kReconnect = 1000;

// The record in `data`; text that is not JSON reads as all zeros.
template <typename Record>
Record ReadRecord(const std::string& data) {
  Record record;
  FromJson(ReadJson<nlohmann::json>(data, false), record);
  return record;
}

}  // namespace

T_::T_(const std::string& pipePath)
    : IPCClient(pipePath),
      FGreetingTimer(std::make_unique<QTimer>()),
      FAllowlistQuestions([this](const TConfirmAllowlist& answer) {
        IPCClient.SendTypedCommand("ConfirmAllowlist", answer);
      }) {
  Settings.SetAutoSave(false);
  Settings.OnSettingChanged = [this](TSettingsComponent&, const std::string&, const std::string&,
                                     const TSettingValue& value) { SettingsSettingChanged(value); };
  FilterManager.SetAutoSave(false);
  IPCClient.OnCommand = [this](TIpcClientId, const std::string& command, const std::string& data) {
    IPCClientCommand(command, data);
  };
  IPCClient.OnConnect = [this] { ConnectionChanged(true); };
  IPCClient.OnDisconnect = [this] { ConnectionChanged(false); };
  // A service that comes back is found within two seconds.
  IPCClient.SetReconnectInterval(kReconnect);
  // exit, not quit: quit first asks every window to close, and one that hides instead (the
  // settings window) would call the whole ending off.
  OnQuit = [] { QCoreApplication::exit(0); };
  FGreetingTimer->setInterval(kFirstGreeting);
  QObject::connect(FGreetingTimer.get(), &QTimer::timeout, [this] { GreetingTick(); });
  const TPipeAccessFacts access = PipeAccessFacts();
  FServiceInfo.Standing = GroupStanding(access);
  FServiceInfo.UserName = access.UserName;
  FServiceInfo.SudoInstalled = SudoInstalled();
}

T_::~T_() { IPCClient.SetActive(false); }

void T_::Start() {
  Settings.SetSettingsFilePath(Paths().SettingsFile);
  Settings.LoadSettings();
  FilterManager.LoadFilters();
}

void T_::StartGreeting() {
  FGreetingTimer->setInterval(kFirstGreeting);
  FGreetingTimer->start();
}

int T_::GreetingInterval() const { return FGreetingTimer->interval(); }

void T_::ConnectionChanged(bool connected) {
  FServiceInfo.Connected = connected;
  FServiceInfo.StateReceived = false;
  FServiceInfo.EngineFailed = false;
  FServiceInfo.Roots = {};
  FAllowlistQuestions.CloseAll();
  if (FMainView != nullptr) FMainView->OnStateChange();
}

void T_::GreetingTick() {
  if (FServiceInfo.ServiceAnswered && FServiceInfo.ServiceInitialized) return;
  FGreetingTimer->setInterval(kGreetingRetry);
  IPCClient.SendCommand("Init");
}

void T_::IPCClientCommand(const std::string& command, const std::string& data) {
  if (command == "SetSetting") {
    ApplyServiceSetting(data);
  } else if (command == "Log") {
    if (OnLogMessage) OnLogMessage(command, data);
  } else {
    OnIPCMessage(command, data);
  }
}

void T_::ApplyServiceSetting(const std::string& data) {
  // Unchanged values fire nothing, so a value pushed back by the service is not sent again.
  try {
    TSettingValue setting;
    const auto json = ReadJson<nlohmann::ordered_json>(data, false);
    if (!SettingValueFromJson(json, setting)) return;
    Settings.SetValue(setting.Category, setting.Name, setting.Value, setting.DataType, true);
  } catch (const std::exception&) {
    // A value that does not convert to its type is ignored.
  }
}

void T_::OnIPCMessage(const std::string& command, const std::string& data) {
  FServiceInfo.ServiceAnswered = true;
  if (command == "AddFilterResult") {
    AddFilterResult(data);
  } else if (command == "AddFilter") {
    const auto added = ReadRecord<TAddFilter>(data);
    if (FMainView != nullptr) {
      FMainView->ShowBalloon(
          LocalizedText("TForm3.IDS_23", "Filters auto-activated"),
          added.filter.name + " " + LocalizedText("TForm3.IDS_24", "has been activated."));
    }
    FilterManager.LoadFilters();
  } else if (command == "InitAcc") {
    IPCClient.SendCommand("InitClient");
    FServiceInfo.ServiceInitialized = true;
    if (OnSendAppsToService) OnSendAppsToService();
  } else if (command == "StateSetTo") {
    FServiceInfo.State = ReadRecord<TStateSetTo>(data);
    FServiceInfo.StateReceived = true;
    FServiceInfo.EngineFailed = false;
    FilterManager.LoadFilters();
    FServiceInfo.FilterUpdatesOn = UpdateIntervalSeconds(Settings.GetFilterUpdateInterval()) != 0;
    if (FMainView != nullptr) FMainView->OnStateChange();
  } else if (command == "ShowMainForm") {
    if (FMainView != nullptr) FMainView->ShowMainForm();
  } else if (command == "QuitForce") {
    // The client is still delivering this message: end once the delivery has returned.
    QTimer::singleShot(0, FGreetingTimer.get(), [this] {
      IPCClient.SetActive(false);
      if (OnQuit) OnQuit();
    });
  } else if (command == "AllBlocked") {
    AllBlocked(data);
  } else if (command == "EngineError") {
    // Whatever state the core sent before, it has not started.
    FServiceInfo.StateReceived = false;
    FServiceInfo.EngineFailed = true;
    if (FMainView != nullptr) FMainView->OnEngineError(data);
  } else if (command == "RootsProgress") {
    FServiceInfo.Roots = ReadRecord<TRootsProgress>(data);
    if (FMainView != nullptr) FMainView->OnStateChange();
  } else if (command == "ConfirmAllowlist") {
    // A page asked; only the user's answer lifts the blocking of its site.
    const auto question = ReadRecord<TConfirmAllowlist>(data);
    if (question.id > 0 && !question.domain.empty()) FAllowlistQuestions.Ask(question);
  } else if (command == "AllowlistQuestionClosed") {
    FAllowlistQuestions.Close(ReadRecord<TConfirmAllowlist>(data).id);
  } else if (command == "error") {
    // A refused command or a save that failed: the core's own words.
    ShowErrorLater(data);
  }
}

void T_::AddFilterResult(const std::string& data) {
  const auto result = ReadRecord<TAddFilterResult>(data);
  if (result.success) {
    FilterManager.LoadFilters();
    if (FMainView != nullptr) FMainView->RefreshFilters();
    return;
  }
  ShowErrorLater(
      FormatText(LocalizedText("TForm3.CustomFilterAddFailed",
                               "Could not add filter \"%s\". Check the subscription address and "
                               "connection, then try again."),
                 {result.filter.name}));
}

void T_::ShowErrorLater(std::string text) {
  // A modal box inside the pipe's delivery would hold back every later message until it closed.
  QTimer::singleShot(0, FGreetingTimer.get(), [text = std::move(text)] {
    Prompter().ShowMessage(TMessageKind::mkError, "Tessaline", text);
  });
}

void T_::AllBlocked(const std::string& data) {
  const auto blocked = ReadRecord<TAllBlocked>(data);
  TBlockedCounters& c = FCounters;
  c.bytesBlocked = blocked.payloadSize;
  c.requestsBlocked = blocked.elemCount;
  c.trackersBlocked = blocked.trackersCount;
  c.threatsBlocked = blocked.threatsCount;
  // Wrapping arithmetic: the counters come from outside.
  c.sessionBlocked = static_cast<std::int64_t>(static_cast<std::uint64_t>(c.requestsBlocked) +
                                               static_cast<std::uint64_t>(c.trackersBlocked) +
                                               static_cast<std::uint64_t>(c.threatsBlocked) -
                                               static_cast<std::uint64_t>(c.sessionBlockedInitial));
  if (FMainView != nullptr) FMainView->OnCountersChanged();
}

void T_::SettingsSettingChanged(const TSettingValue& value) {
  if (FMainView != nullptr) {
    if (value.Category == "App" && value.Name == "DarkTheme") {
      FMainView->setTheme(value.AsBoolean());
    } else if ((value.Category == "App" && value.Name == "HTTPSFiltering") ||
               value.Category == "RealTime") {
      FMainView->OnStateChange();
    }
  }
  IPCClient.SendCommand("SetSetting", WriteJson(SettingValueToJson(value)));
}

}  // namespace veq
