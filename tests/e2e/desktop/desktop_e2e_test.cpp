// The whole product on intercepted traffic: TessalineService with the real core as a process of
// its own, the desktop program's start-up in this process on the offscreen platform, and curl
// through the core's explicit proxy to the test site. The test's driver runs on a thread of its
// own while the desktop program's event loop owns the main thread.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/records/published_addresses.h"
#include "foundation/settings/settings_component.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"
#include "gui/applications/app_working_frame.h"
#include "gui/applications/pick_app.h"
#include "gui/controls/html_label.h"
#include "gui/controls/web_label.h"
#include "gui/filter_log/log_list_model.h"
#include "gui/filter_log/logged_messages.h"
#include "gui/filter_log/logger_form.h"
#include "gui/main_window/main_form.h"
#include "gui/seams/prompter.h"
#include "gui/settings/option_frames.h"
#include "gui/settings/settings_form.h"
#include "gui/settings/settings_menus.h"
#include "gui/startup/program.h"
#include "ipc/ipc_wire.h"
#include "platform/window_list/window_list.h"
#include "tests/e2e/desktop/main_thread.h"
#include "tests/e2e/desktop/x_server.h"
#include "tests/e2e/support/curl_run.h"
#include "tests/e2e/support/page_message.h"
#include "tests/e2e/support/test_site.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/question_boxes.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

extern "C" const char* __lsan_default_options() {
  return "suppressions=" VEQ_GUI_LSAN_SUPPRESSIONS;
}

namespace veq::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

Q_COREAPP_STARTUP_FUNCTION(NoteApplication)

// The site listens on a port of the system's choosing, and the URLs that rules match carry it:
// the separator takes the port in.
constexpr const char* kRule = "||www.test.example^*/ads/";
// A list of the ad-blocking group, switched on by its registry tag.
constexpr int kListId = 2;
constexpr int kAdBlockingGroup = 1;
// What the core answers for a blocked script.
constexpr const char* kBlockedScript = "/* Blocked by Tessaline */";
// How long a wait for something the test expects may last: only a test that would hang ends
// there, never a slow machine.
constexpr auto kGuard = 180s;

// The user's runtime folder under the test's system root, made 0700: the desktop program holds
// its single-instance name there, and the service looks for it there.
std::string RuntimeFolder(const std::string& systemRoot) {
  const std::string folder = systemRoot + "/run/user/" + std::to_string(getuid());
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0700);
  return folder;
}

std::string CurlProgram() {
  const TProcessResult found =
      TProcessUtils::ExecuteAndCapture({"sh", "-c", "command -v curl"}, {}, 10000);
  std::string path = found.Output.substr(0, found.Output.find('\n'));
  std::error_code error;
  const auto real = std::filesystem::canonical(path, error);
  return error ? path : real.string();
}

// The folder, made.
std::string Folder(const std::string& path) {
  std::filesystem::create_directories(path);
  return path;
}

std::string Text(const QLabel* label) { return label->text().toStdString(); }

class DesktopEndToEndTest : public ::testing::Test {
 public:  // the story's phases are named from the tests
  DesktopEndToEndTest() {
    std::filesystem::create_directories(home_ + ".local/share");
    TVEQPath::Initialize(data_, VEQ_E2E_APP_DIR);
    PrepareDataFolder();
    json kit = json::parse("{" + site_.KitConfigMembers() + "}");
    kit["listen"] = {"127.0.0.1"};
    kit["port"] = 0;
    kit["portFile"] = portFile_;
    kit["stateFolder"] = dir_.Path() + "kit-state/";
    WriteFile(kitConfig_, kit.dump());
    prompter_->fileName = curl_;
    prompter_->answer = TPromptAnswer::paYes;
  }

  ~DesktopEndToEndTest() override {
    if (second_ > 0) {
      kill(second_, SIGKILL);
      WaitForExit(second_, -1);
    }
    if (service_ > 0) {
      kill(service_, SIGKILL);
      // A service a desktop program started is not this process's child to wait for.
      if (WaitForExit(service_, -1) == -1) AwaitGone(service_);
    }
  }

  // Waits until the process is gone (or a zombie its parent has yet to reap).
  static void AwaitGone(pid_t pid) {
    Await(
        [&] {
          std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
          const std::size_t close = stat.rfind(')');
          return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
        },
        kGuard);
  }

  // HTTPS filtering on, no program updates and no start with the session, the filter check
  // just done, and the one list of the ad-blocking group with the test's rule.
  void PrepareDataFolder() {
    TSettingsComponent settings;
    settings.SetSettingsFilePath(Paths().SettingsFile);
    settings.SetHTTPSFiltering(true);
    settings.SetAutoUpdate(false);
    settings.SetLaunchAtStartup(false);
    settings.SetAnonymousData(false);
    // Saved time counts 50 ms per blocked item of any kind: trackers blocked in earlier sessions
    // put the next block on a whole second.
    settings.SetTrackersBlocked(19);
    settings.SetLastFilterUpdated(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
    ASSERT_TRUE(settings.SaveSettings());
    const json registry = {{"groups", json::array()},
                           {"tags", json::parse(R"([{"tagId": 2, "keyword": "default:enabled"}])")},
                           {"filters", json::array({{{"filterId", kListId},
                                                     {"name", "Test ads"},
                                                     {"groupId", kAdBlockingGroup},
                                                     {"subscriptionUrl", ""},
                                                     {"timeUpdated", "2026-12-01"},
                                                     {"tags", {2}}}})}};
    WriteFile(Paths().DefaultFiltersFile, registry.dump());
    WriteFile(Paths().FiltersDir + std::to_string(kListId) + ".txt", std::string(kRule) + "\n");
  }

  // Starts the service and waits until it serves the pipe and its proxy listens.
  bool StartService() {
    std::error_code ignored;
    std::filesystem::remove(portFile_, ignored);
    const int out = open(serviceOutput_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    service_ = SpawnProcess({VEQ_E2E_APP_DIR "TessalineService"}, {}, out);
    close(out);
    if (service_ <= 0) return false;
    return Await(
        [&] {
          pid_t written = 0;
          std::istringstream(ReadFile(run_ + "TessalineService.pid")) >> written;
          return written == service_ && !ReadFile(portFile_).empty();
        },
        kGuard);
  }

  // The service a desktop program started again after `gone` ended (the programs' keep-alive
  // does within 10 s): it serves the pipe and its proxy listens. The test starts none itself:
  // a second service could not take the pipe.
  bool AwaitServiceBack(pid_t gone) {
    return Await(
        [&] {
          pid_t written = 0;
          std::istringstream(ReadFile(run_ + "TessalineService.pid")) >> written;
          if (written <= 0 || written == gone || kill(written, 0) != 0 ||
              ReadFile(portFile_).empty()) {
            return false;
          }
          service_ = written;
          return true;
        },
        kGuard);
  }

  // The root the interception layer exported, as PEM for curl; converted again until it reads
  // whole, as the file may show before it is written.
  std::string RootPem() {
    const std::string pem = dir_.Path() + "root.pem";
    const std::string der = data_ + "SSL/Tessaline 4.cer";
    const bool converted = Await(
        [&] {
          return std::filesystem::exists(der) &&
                 TProcessUtils::ExecuteAndCapture(
                     {"openssl", "x509", "-inform", "DER", "-in", der, "-out", pem}, {}, 60000)
                     .Success;
        },
        kGuard);
    return converted ? pem : std::string();
  }

  std::string ProxyPort() const {
    std::string port = ReadFile(portFile_);
    port.erase(port.find_last_not_of("\r\n") + 1);
    return port;
  }
  CurlTransfer Fetch(const std::string& path, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"-x", "http://127.0.0.1:" + ProxyPort(), "--cacert", rootPem_,
                                   site_.HttpsUrl(path)});
    return RunCurl(dir_.Path(), options);
  }

  // The block of /ads/x.js as the core's block responses say, counted by the window.
  void ExpectBlocked(const CurlTransfer& transfer) {
    EXPECT_EQ(transfer.ExitCode, 0) << transfer.Messages;
    EXPECT_NE(transfer.Head.find("HTTP/1.1 500"), std::string::npos) << transfer.Head;
    EXPECT_EQ(transfer.Body, kBlockedScript);
  }

  std::string ServiceLog() const { return ReadFile(data_ + "logs/service.log"); }

  std::string AdsBlocked() {
    return OnMain([] { return Text(TForm3::Instance()->labelAdsBlocked); });
  }
  // The label after `ads` more blocks of /ads/x.js than the pages' own.
  std::string Blocked(int ads) const { return std::to_string(filteredPages_ + ads); }
  bool AwaitAdsBlocked(const std::string& count) {
    return AwaitOnMain([&] { return Text(TForm3::Instance()->labelAdsBlocked) == count; }, kGuard);
  }
  static std::string StatusText() {
    return OnMain([] {
      const TForm3* form = TForm3::Instance();
      if (form == nullptr) return std::string("no main window");
      return Text(form->statusTitle) + ": " + form->statusSubtitle->Caption().toStdString();
    });
  }
  // Whether the status block names the rules the core loaded.
  static bool ShowsLoadedRules() {
    const TForm3* form = TForm3::Instance();
    return form != nullptr &&
           form->statusSubtitle->Caption().contains(QString::fromStdString("Loaded ")) &&
           form->statusSubtitle->Caption().contains(" rules");
  }
  void SaveWindow(const std::string& name) {
    OnMain([&] {
      std::filesystem::create_directories(VEQ_GALLERY_DIR);
      EXPECT_TRUE(TForm3::Instance()->grab().save(QString::fromStdString(VEQ_GALLERY_DIR + name)));
    });
  }

  // The story, phase by phase; a phase that fails ends it.
  using Phase = void (DesktopEndToEndTest::*)();

  // The phases in order, on the driver thread, while the desktop program runs here; a phase
  // that fails ends them, and then the program. Returns the program's exit code.
  int RunStory(const std::vector<Phase>& phases) {
    programReturned_ = false;
    std::thread driver([&] {
      try {
        for (const Phase phase : phases) {
          (this->*phase)();
          if (HasFatalFailure()) break;
        }
      } catch (const TProgramEnded&) {
        ADD_FAILURE() << "the desktop program ended while the test still drove it";
      }
      // Quit has asked the program to end; a failure asks here.
      std::lock_guard lock(gApplicationLock);
      if (HasFailure() && gApplication != nullptr) {
        QMetaObject::invokeMethod(
            gApplication, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
      }
    });
    char program[] = "TessalineGUI";
    char minimized[] = "/minimized";
    char* argv[] = {program, minimized, nullptr};
    int argc = 2;
    const int code = RunTessalineGUI(argc, argv);
    programReturned_ = true;
    driver.join();
    return code;
  }

  // Yes let the service run on: the core saw its client go.
  void ExpectClientGone() {
    EXPECT_TRUE(Await(
        [&] { return ServiceLog().find("[Client] Disconnected.") != std::string::npos; }, kGuard))
        << ServiceLog();
  }

  void StartUp() {
    SCOPED_TRACE("start-up");
    ASSERT_TRUE(Await([&] { return ApplicationRuns() || programReturned_; }, kGuard));
    ASSERT_TRUE(ApplicationRuns()) << "the desktop program ended at its start";
    ASSERT_TRUE(AwaitOnMain(&ShowsLoadedRules, kGuard)) << StatusText() << "\n"
                                                        << ServiceLog() << ReadFile(serviceOutput_);
    rootPem_ = RootPem();
    ASSERT_FALSE(rootPem_.empty());
  }

  // The Network page of the settings names the proxy where the kit listens, as the service
  // reports it.
  void ProxyAddress() {
    SCOPED_TRACE("proxy address");
    const std::string port = ProxyPort();
    const std::string shown = OnMain([] {
      TForm3::Instance()->btnTitleSettings->click();
      TfrmSettings* settings = TfrmSettings::Instance();
      for (TVeqWebLabel* entry : settings->NavSubFrame(0)->Entries()) {
        if (entry->text() == "Network" && entry->OnClick) entry->OnClick();
      }
      for (QWidget* row : settings->Rows()) {
        if (auto* frame = dynamic_cast<TframeProxyAddress*>(row)) return Text(frame->addressLabel);
      }
      return std::string("no proxy address on the page");
    });
    EXPECT_NE(shown.find("\nhttp://127.0.0.1:" + port + "\n"), std::string::npos) << shown;
    // What a user outside the group reads instead.
    EXPECT_EQ(ReadPublishedProxyAddresses(), std::vector<std::string>{"http://127.0.0.1:" + port});
    OnMain([] {
      TfrmSettings* settings = TfrmSettings::Instance();
      std::filesystem::create_directories(VEQ_GALLERY_DIR);
      EXPECT_TRUE(settings->grab().save(VEQ_GALLERY_DIR "e2e_network.png"));
      settings->close();
    });
  }

  void AddCurl() {
    SCOPED_TRACE("curl through Select path to file...");
    OnMain([] {
      TPickApp picker(*TForm3::Instance()->AppsManager());
      picker.sButton1()->click();
    });
    ASSERT_EQ(AdsBlocked(), "0");
    savedBefore_ = OnMain([] { return Text(TForm3::Instance()->labelSavedTime); });
    // The core filters curl's connections once it has the list: the page carries the mark of
    // an online desktop program (checked every 10 s).
    CurlTransfer page;
    ASSERT_TRUE(Await(
        [&] {
          page = Fetch("/");
          if (page.Head.find("x-veq-active:") != std::string::npos) ++filteredPages_;
          return page.Head.find("x-veq-active: true") != std::string::npos;
        },
        kGuard))
        << page.Head << page.Messages;
    EXPECT_EQ(page.ExitCode, 0);
    EXPECT_NE(page.Head.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_NE(page.Body.find("<div class=\"banner\">"), std::string::npos);
    EXPECT_EQ(page.Body.find(TestSite::kAdScript), std::string::npos);
    // Each filtered page lost its ad script: one blocked ad apiece.
    ASSERT_TRUE(AwaitAdsBlocked(Blocked(0))) << AdsBlocked() << ServiceLog();
  }

  void BlockAndCount() {
    SCOPED_TRACE("block and count");
    SaveWindow("e2e_before.png");
    ExpectBlocked(Fetch(TestSite::kAdScript));
    ASSERT_TRUE(AwaitAdsBlocked(Blocked(1))) << AdsBlocked() << StatusText() << ServiceLog();
    EXPECT_NE(OnMain([] { return Text(TForm3::Instance()->labelSavedTime); }), savedBefore_);
    SaveWindow("e2e_after.png");
  }

  void FilterLog() {
    SCOPED_TRACE("filter log");
    OnMain([] {
      TfrmLogger::Instance()->show();
      TfrmLogger::Instance()->ToggleLogging();
    });
    ExpectBlocked(Fetch(TestSite::kAdScript));
    const std::string url = site_.HttpsUrl(TestSite::kAdScript);
    ASSERT_TRUE(AwaitOnMain(
        [&] {
          const TLogListModel& model = TfrmLogger::Instance()->Model();
          for (int row = 0; row < model.rowCount(); ++row) {
            if (model.Row(row).URL.toStdString() == url) return true;
          }
          return false;
        },
        kGuard));
    OnMain([&] {
      const TLogListModel& model = TfrmLogger::Instance()->Model();
      for (int row = 0; row < model.rowCount(); ++row) {
        if (model.Row(row).URL.toStdString() != url) continue;
        EXPECT_EQ(model.Row(row).ImageIndex, kLogImageBlocked);
        EXPECT_EQ(model.Row(row).Filter.toStdString(), kRule);
        EXPECT_FALSE(model.data(model.index(row, TLogListModel::colURL), Qt::DecorationRole)
                         .value<QPixmap>()
                         .isNull());
      }
    });
    ASSERT_TRUE(AwaitAdsBlocked(Blocked(2))) << AdsBlocked() << ServiceLog();

    // Stopped, the core sends no more reports: a block that the counter shows leaves none.
    const std::size_t reports = OnMain([] {
      TfrmLogger::Instance()->ToggleLogging();
      return TfrmLogger::Instance()->Store().Count();
    });
    ExpectBlocked(Fetch(TestSite::kAdScript));
    ASSERT_TRUE(AwaitAdsBlocked(Blocked(3))) << AdsBlocked();
    EXPECT_EQ(OnMain([] { return TfrmLogger::Instance()->Store().Count(); }), reports);
    OnMain([] { TfrmLogger::Instance()->hide(); });
  }

  void HandOver() {
    SCOPED_TRACE("second desktop program");
    // Started with /minimized where no tray icon shows: the window waits minimized.
    ASSERT_TRUE(OnMain([] { return TForm3::Instance()->isMinimized(); }));
    const pid_t second = SpawnProcess({VEQ_E2E_APP_DIR "TessalineGUI"});
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForExit(second, static_cast<int>(kGuard / 1ms)), 0);
    EXPECT_TRUE(AwaitOnMain(
        [] {
          const TForm3* form = TForm3::Instance();
          return form->isVisible() && !form->isMinimized() && QApplication::activeWindow() == form;
        },
        kGuard));
  }

  void Reconnect() {
    SCOPED_TRACE("service killed and started again");
    kill(service_, SIGKILL);
    WaitForExit(service_, -1);
    service_ = 0;
    // Emptied here, the status block names the rules again only from a new connection's state.
    OnMain([] { TForm3::Instance()->statusSubtitle->SetCaption({}); });
    ASSERT_TRUE(StartService());
    // The client tries the pipe every 5 s; the guard only ends a test that would hang.
    ASSERT_TRUE(AwaitOnMain(&ShowsLoadedRules, kGuard));
    // The new core takes curl's connections in once it has the applications again; until then
    // they pass untouched, with the site's own certificate.
    const std::string before = AdsBlocked();
    CurlTransfer blocked;
    ASSERT_TRUE(Await(
        [&] {
          blocked = Fetch(TestSite::kAdScript);
          return blocked.ExitCode == 0;
        },
        kGuard))
        << blocked.Messages;
    ExpectBlocked(blocked);
    // The killed core had not saved its latest counts (they are written every 30 s): the new
    // core counts on from what it read, so the label moves, but not necessarily up.
    EXPECT_TRUE(
        AwaitOnMain([&] { return Text(TForm3::Instance()->labelAdsBlocked) != before; }, kGuard))
        << AdsBlocked();
  }

  // Curl was added while the window was hidden: its row comes with the first refresh after the
  // window showed.
  void ListsCurl() {
    SCOPED_TRACE("curl in the protected applications");
    ASSERT_TRUE(AwaitOnMain(
        [&] {
          for (const QObject* child : TForm3::Instance()->appsContent->children()) {
            const auto* row = dynamic_cast<const TframeAppWorking*>(child);
            if (row != nullptr && row->filepath() == curl_) return row->IsProtected();
          }
          return false;
        },
        kGuard));  // the list is brought up to date every 10 s
    SaveWindow("e2e_apps.png");
  }

  void Quit() {
    SCOPED_TRACE("quit");
    OnMain([] { TForm3::Instance()->QuitIntent(); });
  }

  // The whole X screen, as a person in front of it sees both programs.
  static void SaveScreen(const std::string& name) {
    OnMain([&] {
      std::filesystem::create_directories(VEQ_GALLERY_DIR);
      EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
          QString::fromStdString(VEQ_GALLERY_DIR + name)));
    });
  }
  // The second program's main window as the screen shows it: centred, where nothing else lies.
  static QImage SecondWindow() {
    return OnMain([] {
      return QGuiApplication::primaryScreen()
          ->grabWindow(0, (kScreenWidth - kWindowWidth) / 2, (kScreenHeight - kWindowHeight) / 2,
                       kWindowWidth, kWindowHeight)
          .toImage();
    });
  }
  // Waits until the second program's window differs from `from` and then holds still for two
  // seconds; the picture it settled on.
  static QImage SecondWindowChangesFrom(const QImage& from) {
    QImage last = SecondWindow();
    auto since = std::chrono::steady_clock::now();
    const auto end = since + kGuard;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(200ms);
      const QImage now = SecondWindow();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      } else if (last != from && std::chrono::steady_clock::now() - since >= 2s) {
        return last;
      }
    }
    ADD_FAILURE() << "the second program's window did not change";
    return last;
  }
  // The windows of the real desktop program (the second) that show on the X server.
  static std::size_t SecondProgramWindows() {
    static const std::string program =
        std::filesystem::canonical(VEQ_E2E_APP_DIR "TessalineGUI").string();
    const std::vector<TProcessInfo> shown = GetVisibleProcesses();
    return static_cast<std::size_t>(std::count_if(
        shown.begin(), shown.end(), [](const TProcessInfo& p) { return p.filePath == program; }));
  }
  // The pages' questions open in this process's program.
  static std::vector<QMessageBox*> Questions() { return AllowlistQuestionBoxes(); }
  std::size_t ServiceLogCount(const std::string& line) const {
    const std::string log = ServiceLog();
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
      ++count;
    }
    return count;
  }

  // The real desktop program beside this one, as another user's session runs it: a runtime
  // folder and home of its own, so it holds its own single-instance name. This one's window goes
  // to the screen's left, clear of the second's, which centres itself.
  void SecondProgram() {
    SCOPED_TRACE("second desktop program");
    OnMain([] {
      TForm3::Instance()->ShowMainForm();
      TForm3::Instance()->move(0, 0);
    });
    const std::string runtime = RuntimeFolder(dir_.Path() + "second");
    const std::string home = Folder(dir_.Path() + "second-home/");
    const int out = open(secondOutput_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    second_ = SpawnProcess(
        {"env", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + home, VEQ_E2E_APP_DIR "TessalineGUI"}, {},
        out);
    close(out);
    ASSERT_GT(second_, 0);
    // Shown, and greeted by the service as this one was.
    ASSERT_TRUE(Await(
        [&] {
          return SecondProgramWindows() >= 1 &&
                 ServiceLogCount("[Client] Connected; sending settings.") >= 2;
        },
        kGuard))
        << ReadFile(secondOutput_) << ServiceLog();
    secondWindows_ = SecondProgramWindows();
  }

  // A page asks to stop filtering its site, and stays open: the question opens in both programs.
  void PageAsks() {
    SCOPED_TRACE("a page asks");
    const CurlTransfer page = Fetch("/", AsNavigation());
    const std::size_t at = page.Body.find(" guid=\"");
    ASSERT_NE(at, std::string::npos) << "no manager in the page: " << page.Body;
    const std::string token = page.Body.substr(at + 7, 32);
    const std::string origin =
        "https://" + std::string(TestSite::kHost) + ":" + std::to_string(site_.HttpsPort());
    page_ = std::make_unique<PageSocket>(
        PageRoute{.Port = static_cast<std::uint16_t>(std::stoi(ProxyPort()))}, origin);
    const std::string reply =
        page_->Send(R"({"client":"GUI","key":")" + token +
                    R"(","requestId":"1","type":"whitelist","action":"add","domain":")" +
                    TestSite::kHost + R"("})");
    ASSERT_NE(reply.find(R"("confirm":true)"), std::string::npos) << reply;
    ASSERT_TRUE(AwaitOnMain([] { return Questions().size() == 1; }, kGuard));
    ASSERT_TRUE(Await([&] { return SecondProgramWindows() == secondWindows_ + 1; }, kGuard))
        << "the second program was not asked";
    // Both boxes centre themselves: this one's goes over its own window.
    OnMain([] { Questions().front()->move(150, 250); });
    SaveScreen("e2e_question_in_both_" + std::to_string(++asked_) + ".png");
  }

  // The page goes before anyone answered: the service closes its question in both programs.
  void PageGoes() {
    SCOPED_TRACE("the page goes");
    page_.reset();
    ASSERT_TRUE(Await(
        [&] {
          return ServiceLogCount(
                     "A page's allowlist request ended with its page: www.test.example") == 1;
        },
        kGuard))
        << ServiceLog();
    ASSERT_TRUE(Await([&] { return SecondProgramWindows() == secondWindows_; }, kGuard))
        << "the question stays open in the second program";
    EXPECT_TRUE(AwaitOnMain([] { return Questions().empty(); }, kGuard));
    SaveScreen("e2e_question_page_gone.png");
  }

  // This program answers No: the other's box closes, and a late answer there would change
  // nothing (the service said the question closed).
  void OneAnswers() {
    SCOPED_TRACE("one answers");
    OnMain([] { Questions().front()->button(QMessageBox::No)->click(); });
    ASSERT_TRUE(Await(
        [&] {
          return ServiceLogCount("A page's allowlist request was refused: www.test.example") == 1;
        },
        kGuard))
        << ServiceLog();
    ASSERT_TRUE(Await([&] { return SecondProgramWindows() == secondWindows_; }, kGuard))
        << "the question stays open in the second program";
    EXPECT_TRUE(OnMain([] { return Questions().empty(); }));
    SaveScreen("e2e_question_answered.png");
  }

  // The second program follows the service as it goes and comes back.
  void SecondFollowsRestart() {
    SCOPED_TRACE("the second program follows a restart");
    const QImage running = SecondWindowChangesFrom(QImage());
    const pid_t gone = service_;
    // Written again only by the service that comes back.
    std::filesystem::remove(portFile_);
    kill(service_, SIGKILL);
    WaitForExit(service_, -1);
    service_ = 0;
    // The lock a serving service holds, taken as a starting one takes it: the programs'
    // keep-alive starts none while the screen shows both without a service.
    const int lock = open(PipeLockPath(DefaultPipePath()).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "a service came back at once";
    // Emptied here, this program's status names the rules again only from the new service.
    OnMain([] { TForm3::Instance()->statusSubtitle->SetCaption({}); });
    const QImage stopped = SecondWindowChangesFrom(running);
    SaveScreen("e2e_second_service_gone.png");
    if (lock >= 0) close(lock);
    ASSERT_TRUE(AwaitServiceBack(gone)) << ServiceLog() << ReadFile(serviceOutput_);
    ASSERT_TRUE(AwaitOnMain(&ShowsLoadedRules, kGuard)) << StatusText();
    SecondWindowChangesFrom(stopped);
    SaveScreen("e2e_second_service_back.png");
  }

  void QuitBoth() {
    Quit();
    kill(second_, SIGTERM);
    EXPECT_EQ(WaitForExit(second_, static_cast<int>(kGuard / 1ms)), 0) << ReadFile(secondOutput_);
    second_ = 0;
  }

  // The X screen of the test with two programs: the second's window centres itself there.
  static constexpr int kScreenWidth = 2600;
  static constexpr int kScreenHeight = 800;
  static constexpr int kWindowWidth = 862;
  static constexpr int kWindowHeight = 663;

  TempDir dir_;
  std::unique_ptr<PageSocket> page_;  // the page that asks, while it is open
  int asked_ = 0;                     // the pages' questions so far
  pid_t second_ = 0;                  // the second desktop program
  std::size_t secondWindows_ = 0;     // the windows it shows without a question
  const std::string secondOutput_ = dir_.Path() + "second-output.txt";
  int filteredPages_ = 0;    // fetches of the index page that went through the core
  std::string savedBefore_;  // the saved time before any block
  const std::string data_ = dir_.Path() + "data/";
  const std::string run_ = dir_.Path() + "run/";
  const std::string home_ = dir_.Path() + "home/";
  const std::string kitConfig_ = dir_.Path() + "kit.json";
  const std::string portFile_ = dir_.Path() + "kit.port";
  const std::string serviceOutput_ = dir_.Path() + "service-output.txt";
  ScopedEnv dataDir_{"TESSALINE_DATA_DIR", data_.c_str()};
  ScopedEnv runDir_{"TESSALINE_RUN_DIR", run_.c_str()};
  ScopedEnv systemRoot_{"TESSALINE_SYSTEM_ROOT", (dir_.Path() + "system").c_str()};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", RuntimeFolder(dir_.Path() + "system").c_str()};
  // The desktop program runs in this process: the service counts this program as its own.
  ScopedEnv guiProgram_{"TESSALINE_GUI_PROGRAM",
                        std::filesystem::canonical("/proc/self/exe").c_str()};
  ScopedEnv kitConfigEnv_{"TESSALINE_KIT_CONFIG", kitConfig_.c_str()};
  ScopedEnv homeEnv_{"HOME", home_.c_str()};
  ScopedEnv xdgData_{"XDG_DATA_HOME", (home_ + ".local/share").c_str()};
  ScopedEnv platform_{"QT_QPA_PLATFORM", "offscreen"};
  ScopedEnv notify_{"NOTIFY_SOCKET", nullptr};
  // The second desktop program is the real binary: its leak check reads the same suppressions.
  ScopedEnv lsan_{"LSAN_OPTIONS", "suppressions=" VEQ_GUI_LSAN_SUPPRESSIONS};
  TestSite site_{Folder(dir_.Path() + "site/")};
  std::shared_ptr<FakePrompter> prompter_ = std::make_shared<FakePrompter>();
  ScopedSeam<IPrompterPtr> prompterSeam_{&SetPrompter, prompter_};
  pid_t service_ = 0;
  std::string rootPem_;
  std::atomic<bool> programReturned_ = false;  // RunTessalineGUI has returned
  const std::string curl_ = CurlProgram();
};

TEST_F(DesktopEndToEndTest, StartsFiltersCurlHandsOverAndQuits) {
  ASSERT_TRUE(StartService()) << ReadFile(serviceOutput_);
  const int code = RunStory({&DesktopEndToEndTest::StartUp, &DesktopEndToEndTest::ProxyAddress,
                             &DesktopEndToEndTest::AddCurl, &DesktopEndToEndTest::HandOver,
                             &DesktopEndToEndTest::Quit});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(code, 0);
  ExpectClientGone();
}

TEST_F(DesktopEndToEndTest, BlocksCountsLogsHandsOverReconnectsAndQuits) {
  ASSERT_TRUE(StartService()) << ReadFile(serviceOutput_);
  const int code = RunStory({&DesktopEndToEndTest::StartUp, &DesktopEndToEndTest::AddCurl,
                             &DesktopEndToEndTest::BlockAndCount, &DesktopEndToEndTest::FilterLog,
                             &DesktopEndToEndTest::HandOver, &DesktopEndToEndTest::Reconnect,
                             &DesktopEndToEndTest::ListsCurl, &DesktopEndToEndTest::Quit});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(code, 0);
  ExpectClientGone();

  kill(service_, SIGTERM);
  const auto stopping = std::chrono::steady_clock::now();
  const int exitCode = WaitForExit(service_, static_cast<int>(kGuard / 1ms));
  RecordProperty("stop_ms", static_cast<int>((std::chrono::steady_clock::now() - stopping) / 1ms));
  // Ended, and reaped, the process has no thread left; one still running is killed at the end.
  EXPECT_EQ(exitCode, 0) << ServiceLog() << ReadFile(serviceOutput_);
  if (exitCode != -1) service_ = 0;
}

// Two desktop programs on one X server, as two users' sessions: a page's question opens in both
// and closes in both when the page goes; asked again, one answers, the other's closes; that one
// goes on following the service through a restart, which a desktop program makes.
TEST_F(DesktopEndToEndTest, APagesQuestionClosesInEveryProgramOnOneAnswer) {
  XServer screen(dir_.Path(), kScreenWidth, kScreenHeight);
  if (!screen.Installed()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
  ASSERT_TRUE(screen.Started());
  ASSERT_TRUE(StartService()) << ReadFile(serviceOutput_);
  const int code =
      RunStory({&DesktopEndToEndTest::StartUp, &DesktopEndToEndTest::AddCurl,
                &DesktopEndToEndTest::SecondProgram, &DesktopEndToEndTest::PageAsks,
                &DesktopEndToEndTest::PageGoes, &DesktopEndToEndTest::PageAsks,
                &DesktopEndToEndTest::OneAnswers, &DesktopEndToEndTest::SecondFollowsRestart,
                &DesktopEndToEndTest::QuitBoth});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace veq::test
