/*
 * Exercises the data module in one process, against a local socket that plays the service and a
 * fake main view that records calls. Input comes in two ways: most tests call IPCClientCommand
 * directly, as if a message had just been delivered, and a few write framed bytes to the socket.
 * Output is read from three places: the view's calls, the module's ServiceInfo, settings and
 * counters, and the messages that Sent() parses out of the received bytes. Effects on the view are
 * mostly checked at once, while messages and delayed boxes need the event loop to run.
 */
#include "gui/data_module.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include "foundation/files/paths.h"
#include "ipc/ipc_wire.h"
#include "tests/gui/fake_main_view.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/question_boxes.h"
#include "tests/support/file_io.h"
#include "tests/support/memory_registry.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using Calls = std::vector<std::string>;

// The data module on a temporary data folder with a listening socket that records what the
// module sends.
class DataModuleTest : public ::testing::Test {
 protected:
  // The paths point into the temporary folder and the server listens before the module exists, so
  // a later Connect() finds an open socket.
  DataModuleTest() {
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    server_.listen(QString::fromStdString(pipe_));
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
      peer_ = server_.nextPendingConnection();
      QObject::connect(peer_, &QLocalSocket::readyRead, [this] {
        const QByteArray bytes = peer_->readAll();
        // One read may end in the middle of a message or hold several, so the raw bytes are only
        // collected here and split in Sent().
        buffer_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      });
    });
    module_ = std::make_unique<T_>(pipe_);
    module_->SetMainView(&view_);
  }

  // The messages the module has sent so far, each parsed.
  std::vector<nlohmann::json> Sent() {
    // Lets the server's readyRead handler run first, so that bytes already on their way reach
    // buffer_.
    QCoreApplication::processEvents();
    std::vector<nlohmann::json> messages;
    // A view over buffer_, which is never shortened: each call parses everything from the start
    // again. Indexes therefore stay stable, and Sent()[0] is the first message of the test however
    // often it is called.
    std::string_view rest = buffer_;
    while (rest.size() >= kIpcFrameHeaderBytes) {
      unsigned char header[kIpcFrameHeaderBytes];
      std::copy_n(rest.begin(), kIpcFrameHeaderBytes, header);
      const std::uint32_t length = ReadIpcFrameLength(header);
      // The last message has not fully arrived. With a length of 25 and only 10 bytes after the
      // header, it is left for a later call, when buffer_ has grown.
      if (rest.size() < kIpcFrameHeaderBytes + length) break;
      messages.push_back(nlohmann::json::parse(rest.substr(kIpcFrameHeaderBytes, length)));
      rest.remove_prefix(kIpcFrameHeaderBytes + length);
    }
    return messages;
  }
  static std::vector<QMessageBox*> Boxes() { return test::AllowlistQuestionBoxes(); }
  // The count runs from the start of the test, not from this call: to wait for one more message,
  // pass the earlier size plus one.
  bool AwaitSent(std::size_t count) {
    return QTest::qWaitFor([&] { return Sent().size() >= count; }, 10000);
  }
  void Connect() {
    // The client is connected as soon as this returns, but peer_ is set only when the event loop
    // reports the new connection. Tests that use peer_ wait for it first.
    module_->IPCClient.SetActive(true);
    ASSERT_TRUE(module_->IPCClient.GetIsConnected());
  }

  // The order of the members matters: pipe_ is built from dir_, and module_ comes last so that it
  // is destroyed first, while the view it points to still exists.
  test::TempDir dir_;
  test::ScopedMemoryRegistry registry_;
  const std::string pipe_ = dir_.Path() + "VEQCOMM";
  QLocalServer server_;
  QLocalSocket* peer_ = nullptr;
  std::string buffer_;
  test::FakeMainView view_;
  std::unique_ptr<T_> module_;
};

TEST_F(DataModuleTest, StartReadsTheDataFolderAndWritesNothing) {
  test::WriteFile(Paths().SettingsFile, R"({"App": {"DarkTheme": true, "Language": "German"}})");
  const std::string before = test::ReadFile(Paths().SettingsFile);
  module_->Start();
  EXPECT_TRUE(module_->Settings.GetDarkTheme());
  EXPECT_EQ(module_->Settings.GetLanguage(), "German");
  // With saving switched off in both components, a local change stays in memory. The last check
  // compares the whole file with its text before Start, so even a rewrite with other spacing would
  // fail.
  EXPECT_FALSE(module_->Settings.AutoSave());
  EXPECT_FALSE(module_->FilterManager.AutoSave());
  EXPECT_EQ(module_->FilterManager.InternetComponent(), nullptr);
  module_->Settings.SetDarkTheme(false);
  EXPECT_EQ(test::ReadFile(Paths().SettingsFile), before);
}

TEST_F(DataModuleTest, InitAccSendsInitClientAndTheApplications) {
  Connect();
  int appsSent = 0;
  module_->OnSendAppsToService = [&] { ++appsSent; };
  // InitAcc sets both service flags, raises OnSendAppsToService once and answers with InitClient.
  // The state stays missing, since only the service can send it.
  module_->IPCClientCommand("InitAcc", "");
  EXPECT_TRUE(module_->ServiceInfo().ServiceInitialized);
  EXPECT_TRUE(module_->ServiceInfo().ServiceAnswered);
  EXPECT_FALSE(module_->ServiceInfo().StateReceived);
  EXPECT_EQ(appsSent, 1);
  ASSERT_TRUE(AwaitSent(1));
  EXPECT_EQ(Sent()[0], nlohmann::json::parse(R"({"command":"InitClient"})"));
}

TEST_F(DataModuleTest, DispatchOfTheServicesMessages) {
  const struct {
    const char* command;
    const char* data;
    Calls calls;
  } cases[] = {
      {"StateSetTo",
       R"({"enabledFiltersCount":3,"loadedRulesCount":900,"lastFilterChecked":7})",
       {"OnStateChange"}},
      {"ShowMainForm", "", {"ShowMainForm"}},
      {"EngineError", "VEQ_START failed: boom", {"OnEngineError(VEQ_START failed: boom)"}},
      {"AddFilter",
       R"({"filter":{"filterId":7,"name":"Liste"},"enabled":true})",
       {"ShowBalloon(Filters auto-activated|Liste has been activated.)"}},
      {"AddFilterResult", R"({"filter":{"name":"Mine"},"success":true})", {"RefreshFilters"}},
      {"SomethingNew", "{}", {}},
      {"Log", "{}", {}},
  };
  // The rows go to one module in order, and only the view's calls are cleared between them. The
  // numbers from StateSetTo must survive the later EngineError, which takes back StateReceived
  // alone. An unknown command and a Log leave the view untouched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    view_.calls.clear();
    module_->IPCClientCommand(c.command, c.data);
    EXPECT_EQ(view_.calls, c.calls);
  }
  // The engine error came after the state: the core has not started, whatever it said before.
  EXPECT_FALSE(module_->ServiceInfo().StateReceived);
  EXPECT_EQ(module_->ServiceInfo().State.enabledFiltersCount, 3);
  EXPECT_EQ(module_->ServiceInfo().State.loadedRulesCount, 900);
  EXPECT_EQ(module_->ServiceInfo().State.lastFilterChecked, 7);
}

TEST_F(DataModuleTest, AnsweredCountsEveryMessageButSetSettingAndLog) {
  std::vector<std::string> logged;
  module_->OnLogMessage = [&](const std::string& command, const std::string& data) {
    logged.push_back(command + ":" + data);
  };
  // The log handler gets the command and its data unparsed. Neither this nor the unreadable
  // SetSetting after it marks the service as having answered.
  module_->IPCClientCommand("Log", R"({"Id":1})");
  module_->IPCClientCommand("SetSetting", "not json");
  EXPECT_FALSE(module_->ServiceInfo().ServiceAnswered);
  EXPECT_EQ(logged, std::vector<std::string>{R"(Log:{"Id":1})"});
  // A command the module does not know, with empty data, is enough to count as an answer, but it
  // does not make the service initialized.
  module_->IPCClientCommand("SomethingNew", "");
  EXPECT_TRUE(module_->ServiceInfo().ServiceAnswered);
  EXPECT_FALSE(module_->ServiceInfo().ServiceInitialized);
}

TEST_F(DataModuleTest, AFailedCustomListShowsTheOneErrorMessage) {
  auto prompter = std::make_shared<test::FakePrompter>();
  // Takes the place of the real prompter until the end of the test, so messages are recorded and
  // no box opens.
  test::ScopedSeam<IPrompterPtr> installed(&SetPrompter, prompter);
  module_->IPCClientCommand("AddFilterResult",
                            R"({"filter":{"name":"<b>Mine</b>"},"success":false})");
  EXPECT_TRUE(prompter->messages.empty()) << "a box inside the delivery holds back the pipe";
  // The message is shown from the event loop, after IPCClientCommand has returned; the wait is
  // what lets it run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter->messages.empty(); }, 10000));
  ASSERT_EQ(prompter->messages.size(), 1u);
  EXPECT_EQ(prompter->messages[0].kind, TMessageKind::mkError);
  // The filter's name appears as it came, with its tags as plain characters. RefreshFilters, which
  // a successful result triggers, must not be called here.
  EXPECT_EQ(prompter->messages[0].text,
            "Could not add filter \"<b>Mine</b>\". Check the subscription address and connection, "
            "then try again.");
  EXPECT_TRUE(view_.calls.empty());
}

TEST_F(DataModuleTest, TheCoresErrorsAreShownAsTheyCome) {
  auto prompter = std::make_shared<test::FakePrompter>();
  test::ScopedSeam<IPrompterPtr> installed(&SetPrompter, prompter);
  const std::string text =
      "Could not save /var/lib/tessaline/config/filters/custom.txt (No space left on device). "
      "The change is kept and saved as soon as that is possible.";
  module_->IPCClientCommand("error", text);
  EXPECT_TRUE(prompter->messages.empty()) << "a box inside the delivery holds back the pipe";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter->messages.empty(); }, 10000));
  ASSERT_EQ(prompter->messages.size(), 1u);
  EXPECT_EQ(prompter->messages[0].kind, TMessageKind::mkError);
  // The core's text is passed on whole: the module adds no wording of its own and does not shorten
  // it.
  EXPECT_EQ(prompter->messages[0].text, text);
  EXPECT_TRUE(module_->ServiceInfo().ServiceAnswered);
  EXPECT_TRUE(view_.calls.empty());
}

// A page's question is a box that blocks nothing: the service's messages go on arriving through
// the pipe while it is open. The user's answer goes back once; the service closes it when another
// desktop program answered, and a connection that breaks takes its questions with it.
TEST_F(DataModuleTest, APagesQuestionIsABoxThatHoldsNothingBack) {
  Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return peer_ != nullptr; }, 10000));
  const auto ask = [&](int id) {
    module_->IPCClientCommand("ConfirmAllowlist",
                              R"({"id":)" + std::to_string(id) + R"(,"domain":"shop.example"})");
  };
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    // Both rounds use id 7, so an answered question must free its id; otherwise the second round
    // would get no box.
    ask(7);
    ask(7);  // the same question again: one box
    ASSERT_EQ(Boxes().size(), 1u);
    QMessageBox* box = Boxes().front();
    EXPECT_EQ(box->text().toStdString(),
              "A page of shop.example asks to switch filtering off on its site. Add shop.example "
              "to the allowlist?");
    // Pressing Enter without a choice declines: the allowlist grows only on a deliberate Yes.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The pipe still delivers: a state the service sends now is taken in.
    const std::size_t sent = Sent().size();
    // The settings member is itself JSON inside a string, hence the escaped quotes. The count
    // changes from 11 to 12 between the rounds, so the second wait cannot be met by the state of
    // the first.
    const std::string state =
        FrameIpcMessage(R"({"command":"StateSetTo","settings":"{\"loadedRulesCount\":)" +
                        std::to_string(yes ? 11 : 12) + R"(}"})");
    peer_->write(state.data(), static_cast<qint64>(state.size()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return module_->ServiceInfo().State.loadedRulesCount == (yes ? 11 : 12); }, 10000));
    EXPECT_EQ(Sent().size(), sent) << "nothing answered before the user";

    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    ASSERT_TRUE(AwaitSent(sent + 1));
    // The answer repeats the id and the domain beside the choice. Unlike in the state above, its
    // settings member is a JSON object and not a string.
    EXPECT_EQ(Sent()[sent], nlohmann::json::parse(R"({"command":"ConfirmAllowlist","settings":)"
                                                  R"({"id":7,"domain":"shop.example","allow":)" +
                                                  std::string(yes ? "true" : "false") + "}}"));
    EXPECT_TRUE(Boxes().empty());
  }

  // Answered in another desktop program, or ended by the service: closed here unanswered.
  const std::size_t sent = Sent().size();
  ask(8);
  ask(9);
  module_->IPCClientCommand("AllowlistQuestionClosed", R"({"id":8,"domain":"shop.example"})");
  // No question has id 10, so this closes nothing: of 8 and 9, only 9 is left open.
  module_->IPCClientCommand("AllowlistQuestionClosed", R"({"id":10,"domain":"shop.example"})");
  ASSERT_EQ(Boxes().size(), 1u);
  // The service went: its questions with it (the next one numbers its own from 1).
  peer_->abort();
  // The client notices the break only while events are processed. By the time it reports no
  // connection, the box for 9 must be gone as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !module_->IPCClient.GetIsConnected(); }, 10000));
  EXPECT_TRUE(Boxes().empty());
  // A question without an id or a site asks nothing.
  for (const char* data : {R"({"domain":"shop.example"})", R"({"id":8})", "garbage"}) {
    module_->IPCClientCommand("ConfirmAllowlist", data);
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Sent().size(), sent) << "nothing answered for a closed question";
}

TEST_F(DataModuleTest, AllBlockedSetsTheCountersAgainstTheSessionStart) {
  module_->Counters().sessionBlockedInitial = 1000;
  // The session value is requests plus trackers plus threats minus the start value: 1200 + 30 + 2
  // - 1000 = 232, and 100 + 5 + 1 - 1000 = -894. The payload of 5000000000 does not fit in 32
  // bits, so the byte counter has to be wider.
  const struct {
    const char* data;
    TBlockedCounters expected;
  } cases[] = {
      {R"({"payloadSize":5000000000,"elemCount":1200,"trackersCount":30,"threatsCount":2})",
       {5000000000, 1200, 30, 2, 232, 1000}},
      // Statistics reset below the start values: a negative session value.
      {R"({"payloadSize":1,"elemCount":100,"trackersCount":5,"threatsCount":1})",
       {1, 100, 5, 1, -894, 1000}},
      {"garbage", {0, 0, 0, 0, -1000, 1000}},
      {R"({"elemCount":"12"})", {0, 0, 0, 0, -1000, 1000}},
  };
  // The rows share one module, so unreadable data must overwrite the counts of the row before with
  // zeros, not keep them. A number given as a string, "12", counts as 0 too. The view is told each
  // time, even then.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    view_.calls.clear();
    module_->IPCClientCommand("AllBlocked", c.data);
    const TBlockedCounters& counters = module_->Counters();
    EXPECT_EQ(counters.bytesBlocked, c.expected.bytesBlocked);
    EXPECT_EQ(counters.requestsBlocked, c.expected.requestsBlocked);
    EXPECT_EQ(counters.trackersBlocked, c.expected.trackersBlocked);
    EXPECT_EQ(counters.threatsBlocked, c.expected.threatsBlocked);
    EXPECT_EQ(counters.sessionBlocked, c.expected.sessionBlocked);
    EXPECT_EQ(view_.calls, Calls{"OnCountersChanged"});
  }
}

TEST_F(DataModuleTest, SettingsFromTheServiceAndBack) {
  Connect();
  const struct {
    const char* name;
    const char* data;
    Calls calls;
    std::size_t sent;  // "SetSetting" messages sent back
  } cases[] = {
      {"a new protection switch",
       R"({"category":"RealTime","name":"AdBlocking","type":2,"value":false})",
       {"OnStateChange"},
       1},
      {"the same value again",
       R"({"category":"RealTime","name":"AdBlocking","type":2,"value":false})",
       {},
       0},
      {"type 6", R"({"category":"App","name":"DarkTheme","type":6,"value":true})", {}, 0},
      {"not JSON", R"({"category":)", {}, 0},
      {"a value that is not its type",
       R"({"category":"App","name":"X","type":4,"value":"soon"})",
       {},
       0},
  };
  std::size_t sent = 0;
  // The same switch is sent twice: the first time it changes the setting, tells the view and goes
  // back to the service; the second time nothing differs and nothing happens. This keeps the two
  // sides from echoing a value for ever.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_.calls.clear();
    module_->IPCClientCommand("SetSetting", c.data);
    EXPECT_EQ(view_.calls, c.calls);
    sent += c.sent;
    // The marker shows that a row sent nothing without waiting for a timeout: whatever the row
    // sent lies before it. The first row gives SetSetting and Marker, 2 messages in all; the
    // second adds only its marker and makes 3.
    module_->IPCClient.SendCommand("Marker");
    ASSERT_TRUE(AwaitSent(sent + 1));
    const auto messages = Sent();
    EXPECT_EQ(messages.back()["command"], "Marker");
    EXPECT_EQ(messages.size(), sent + 1);
    sent += 1;  // the marker
  }
  EXPECT_FALSE(module_->Settings.GetAdBlocking());
  // The row with type 6 named this setting with the value true, and it must not have been applied.
  EXPECT_FALSE(module_->Settings.GetDarkTheme());
  const auto back = Sent()[0];
  EXPECT_EQ(back["command"], "SetSetting");
  EXPECT_EQ(back["settings"],
            nlohmann::json::parse(
                R"({"category":"RealTime","name":"AdBlocking","type":2,"value":false})"));
}

TEST_F(DataModuleTest, LocalChangesReachTheViewAndTheService) {
  Connect();
  // A theme change reaches the view as setTheme, a switch as OnStateChange, and a proxy value not
  // at all; the service gets each of them. Switches travel as type 2 with a JSON boolean, the port
  // as type 0 with a string.
  const struct {
    const char* name;
    std::function<void(TSettingsComponent&)> change;
    Calls calls;
    const char* settings;
  } cases[] = {
      {"theme",
       [](TSettingsComponent& s) { s.SetDarkTheme(true); },
       {"setTheme(dark)"},
       R"({"category":"App","name":"DarkTheme","type":2,"value":true})"},
      {"HTTPS filtering",
       [](TSettingsComponent& s) { s.SetHTTPSFiltering(true); },
       {"OnStateChange"},
       R"({"category":"App","name":"HTTPSFiltering","type":2,"value":true})"},
      {"a protection switch",
       [](TSettingsComponent& s) { s.SetTrackers(false); },
       {"OnStateChange"},
       R"({"category":"RealTime","name":"Trackers","type":2,"value":false})"},
      {"a proxy value",
       [](TSettingsComponent& s) { s.SetProxyPort("3128"); },
       {},
       R"({"category":"Proxy","name":"Port","type":0,"value":"3128"})"},
  };
  // Each change sends a single message, so the message of row i stands at index i and i + 1
  // messages are awaited.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    view_.calls.clear();
    c.change(module_->Settings);
    EXPECT_EQ(view_.calls, c.calls);
    ASSERT_TRUE(AwaitSent(i + 1));
    const auto message = Sent()[i];
    EXPECT_EQ(message["command"], "SetSetting");
    EXPECT_EQ(message["settings"], nlohmann::json::parse(c.settings));
  }
}

TEST_F(DataModuleTest, QuitForceEndsAfterItsDeliveryHasReturned) {
  Connect();
  int quits = 0;
  // By the time OnQuit runs, the client must already be inactive; the check sits inside the
  // handler because afterwards the order could no longer be seen.
  module_->OnQuit = [&] {
    EXPECT_FALSE(module_->IPCClient.GetActive());
    ++quits;
  };
  module_->IPCClientCommand("QuitForce", "");
  // Straight after the command nothing has ended yet: the client is still delivering this message,
  // and closing it now would pull the connection away under its own call. The event loop does the
  // rest.
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(module_->IPCClient.GetActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000));
  EXPECT_FALSE(module_->IPCClient.GetIsConnected());
}

TEST_F(DataModuleTest, GreetingSendsInitUntilTheServiceHasAnswered) {
  Connect();
  // The first Init is due after one second; once it is sent, the timer slows to five. Nothing
  // answers here, so the greeting is not cut short.
  EXPECT_EQ(module_->GreetingInterval(), 1000);
  module_->StartGreeting();
  ASSERT_TRUE(AwaitSent(1));
  EXPECT_EQ(Sent()[0]["command"], "Init");
  EXPECT_EQ(module_->GreetingInterval(), 5000);
}

TEST_F(DataModuleTest, WithoutTheServiceTheClientKeepsTrying) {
  // Closing the server first makes the connection attempt fail inside SetActive, so the error and
  // the running reconnect timer can be checked without waiting.
  server_.close();
  std::vector<std::string> errors;
  module_->IPCClient.OnError = [&](const std::string& message) { errors.push_back(message); };
  module_->IPCClient.SetActive(true);
  EXPECT_EQ(errors, std::vector<std::string>{"Failed to connect to server"});
  EXPECT_TRUE(module_->IPCClient.ReconnectTimerActive());
  // A try a second: a service that comes back is shown within two seconds.
  EXPECT_EQ(module_->IPCClient.ReconnectInterval(), 1000);
  EXPECT_FALSE(module_->ServiceInfo().Connected);
}

TEST_F(DataModuleTest, TheViewHearsOfEveryConnectionAndBreak) {
  Connect();
  EXPECT_TRUE(module_->ServiceInfo().Connected);
  // Connecting tells the view exactly once, and so does each later break or reconnection; clearing
  // the calls before each step keeps the steps apart.
  EXPECT_EQ(view_.calls, Calls{"OnStateChange"});
  module_->IPCClientCommand("StateSetTo", R"({"loadedRulesCount":900})");
  ASSERT_TRUE(module_->ServiceInfo().StateReceived);

  // The service goes away: the view is told in the same turn as the client learns of it.
  view_.calls.clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return peer_ != nullptr; }, 10000));
  // Only this connection is dropped. The server goes on listening, which lets the reconnection
  // below succeed.
  peer_->abort();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !module_->IPCClient.GetIsConnected(); }, 10000));
  EXPECT_FALSE(module_->ServiceInfo().Connected);
  EXPECT_FALSE(module_->ServiceInfo().StateReceived) << "a state from the old connection";
  EXPECT_EQ(view_.calls, Calls{"OnStateChange"});

  // It comes back: the reconnect timer's next tick connects.
  view_.calls.clear();
  // Called directly in place of the timer, so the test need not wait for a tick. The connection is
  // back, but the state of the old one is not: a new StateSetTo has to bring it.
  module_->IPCClient.KeepAlive();
  EXPECT_TRUE(module_->ServiceInfo().Connected);
  EXPECT_FALSE(module_->ServiceInfo().StateReceived);
  EXPECT_EQ(view_.calls, Calls{"OnStateChange"});

  // A failed core start counts until the core sends a state again.
  module_->IPCClientCommand("EngineError", "VEQ_START failed: boom");
  EXPECT_TRUE(module_->ServiceInfo().EngineFailed);
  module_->IPCClientCommand("StateSetTo", R"({"loadedRulesCount":900})");
  EXPECT_FALSE(module_->ServiceInfo().EngineFailed);
}

TEST_F(DataModuleTest, WhereTheRulesComeFromIsTheCoresWordNotTheFiles) {
  module_->Start();  // the built-in registry, with list 1 seeded from the built-in list
  // List 2 downloaded: on disk, whatever the core's engine holds.
  test::WriteFile(Paths().FiltersDir + "2.txt", "||ads.example^\n");
  const struct {
    const char* state;
    TListSource source;
  } cases[] = {
      {R"({"loadedRulesCount":46,"listSource":1})", TListSource::BuiltInOnly},
      {R"({"loadedRulesCount":9046,"listSource":2})", TListSource::Downloaded},
      {R"({"loadedRulesCount":46})", TListSource::None},
  };
  // The file for list 2 stays on disk through all the rows, so only listSource can make the
  // results differ. The last row leaves it out and must give None, not the Downloaded of the row
  // before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    module_->IPCClientCommand("StateSetTo", c.state);
    EXPECT_EQ(module_->ServiceInfo().State.listSource, c.source);
  }
}

TEST_F(DataModuleTest, EachStateRereadsTheFilterRegistry) {
  module_->Start();
  // Makes sure that list 2 starts enabled; otherwise the check at the end would pass without any
  // rereading.
  ASSERT_TRUE(module_->FilterManager.GetFilter(2)->GetEnabled());
  // The core switched list 2 off and said so in its registry.
  test::WriteFile(Paths().FilterSubscriptionsFile,
                  R"({"2": {"category": 2, "enabled": false, "visible": true}})");
  // The message itself says nothing about filters; its arrival is what makes the module read the
  // registry file again.
  module_->IPCClientCommand("StateSetTo", R"({"loadedRulesCount":46})");
  EXPECT_FALSE(module_->FilterManager.GetFilter(2)->GetEnabled());
}

}  // namespace
}  // namespace veq
