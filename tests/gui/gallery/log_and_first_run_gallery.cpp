// The filter log with rows and the details of a blocked request, the first-run splash, each
// step of the welcome wizard and the uninstall feedback form, on a data folder of their own.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include "foundation/files/paths.h"
#include "foundation/records/report_details.h"
#include "gui/data_module.h"
#include "gui/filter_log/log_list_model.h"
#include "gui/filter_log/logger_form.h"
#include "gui/onboarding/loader_form.h"
#include "gui/onboarding/welcome_form.h"
#include "gui/uninstall/uninstall_form.h"
#include "tests/gui/gallery/gallery.h"

namespace veq::gallery {

namespace {

// The window with the data module it reads, freed after it.
template <typename Window>
struct TWithModule : QWidget {
  // The static folder sits in a template, so each Window type has one folder, shared by its
  // holders in both themes. The paths are set again for each holder and must be in place before
  // the module is made, since the pipe's name is built from RunDir.
  TWithModule() {
    static QTemporaryDir folder;
    const std::string root = folder.path().toStdString() + "/";
    TVEQPath::Initialize(root + "data/", root + "app/");
    module = std::make_unique<T_>(Paths().RunDir + "gallery-pipe");
    module->Start();
  }
  // Frees the window while the module it reads is still alive. The window is by then also a Qt
  // child of this holder; its destructor takes it off the child list, so QWidget's own clean-up
  // does not delete it a second time.
  ~TWithModule() override { window.reset(); }
  std::unique_ptr<T_> module;
  std::unique_ptr<Window> window;
};

// Shows `window` inside the holder at the entry's size.
template <typename Window>
std::unique_ptr<QWidget> Hold(std::unique_ptr<TWithModule<Window>> holder) {
  // Qt::Widget makes the window an ordinary child drawn inside the holder instead of a top-level
  // window. setParent also hides the widget, so show() has to come after it.
  holder->window->setParent(holder.get(), Qt::Widget);
  holder->window->move(0, 0);
  holder->window->show();
  return holder;
}

// Builds the JSON text that OnLogMessage receives for one request. `blocked` alone chooses the
// response: when true, the text names the filter rule and the response headers stay empty; when
// false, the text is "OK" with a fixed pair of headers.
std::string LogText(const char* url, int code, const char* type, bool blocked, bool allowed,
                    const char* rule, const char* considered) {
  TReportDetails report;
  report.URL = url;
  report.ResponseCode = code;
  report.RequestType = type;
  report.IsBlocked = blocked;
  report.IsAllowed = allowed;
  report.OriginalRule = rule;
  report.ConsideredRules = considered;
  report.ResponseText = blocked ? "Blocked by a filter rule" : "OK";
  report.RequestHeaders =
      "Host: ads.example\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nReferer: "
      "https://news.example/";
  report.ResponseHeaders =
      blocked ? "" : "Content-Type: text/javascript\r\nCache-Control: no-store";
  return ToJson(report).dump();
}

std::unique_ptr<QWidget> FilterLog(bool dark) {
  auto holder = std::make_unique<TWithModule<TfrmLogger>>();
  // Set before the window is made: the window receives only the module, so the settings are its
  // way to learn the theme.
  holder->module->Settings.SetDarkTheme(dark);
  holder->window = std::make_unique<TfrmLogger>(*holder->module);
  TfrmLogger& log = *holder->window;
  log.OnLogMessage("Log", LogText("https://ads.example/banner.js?slot=1&size=300x250", 403,
                                  "script", true, false, "||ads.example^$third-party", ""));
  log.OnLogMessage("Log", LogText("https://news.example/article?id=7&page=2", 200, "document",
                                  false, true, "@@||news.example^$document", ""));
  log.OnLogMessage("Log", LogText("https://cdn.example/lib.js", 200, "script", false, false, "",
                                  "||cdn.example^$third-party\r\n@@||cdn.example/lib.js"));
  log.OnLogMessage("Log", LogText("https://track.example/pixel.gif", 403, "image", true, false,
                                  "||track.example^", ""));
  // The rows must be in the model before one is made current, so the update is called here by hand
  // after the last message.
  log.UpdateLogs();
  log.ac->setCurrentIndex(log.Model().index(0, 0));
  return Hold(std::move(holder));
}

std::unique_ptr<QWidget> Splash(bool dark) {
  auto holder = std::make_unique<TWithModule<TloaderFrm>>();
  holder->window = std::make_unique<TloaderFrm>(*holder, dark, nullptr);
  // Taken before Hold takes over the holder. The reference stays valid, because only the pointer
  // to the holder moves and the window keeps its address.
  TloaderFrm& splash = *holder->window;
  auto shown = Hold(std::move(holder));
  // With the timer stopped, the event processing before the grab adds no ticks of its own. The
  // handler is then called 45 times by hand, so the picture shows the same point of the animation
  // however fast the machine is.
  splash.Timer1.stop();
  for (int tick = 0; tick < 45; ++tick) splash.Timer1Timer();
  return shown;
}

// Each call makes a new wizard and goes to `step` with a single changeStep. `step` has to lie
// between 0 and TfrmWelcome::kLastStep, the range LogAndFirstRunGallery loops over.
std::unique_ptr<QWidget> WizardStep(bool dark, int step) {
  auto holder = std::make_unique<TWithModule<TfrmWelcome>>();
  holder->module->Settings.SetDarkTheme(dark);
  holder->window = std::make_unique<TfrmWelcome>(*holder->module);
  TfrmWelcome& wizard = *holder->window;
  auto shown = Hold(std::move(holder));
  wizard.changeStep(step);
  return shown;
}

std::unique_ptr<QWidget> Uninstall(bool dark) {
  auto holder = std::make_unique<TWithModule<TfrmUninstall>>();
  holder->module->Settings.SetDarkTheme(dark);
  holder->module->Settings.SetAnonymousData(false);
  TUninstallOptions options;
  // An empty callback, so whatever the form reports through Track while it is pictured goes
  // nowhere.
  options.Track = [](const std::string&, const std::string&) {};
  holder->window = std::make_unique<TfrmUninstall>(*holder->module, options);
  TfrmUninstall& form = *holder->window;
  // Indexes count from zero, so this picks the sixth choice, and the list must hold at least six.
  form.sComboBox1->setCurrentIndex(5);
  form.sMemo1->setPlainText("It stopped after the last update.");
  return Hold(std::move(holder));
}

}  // namespace

std::vector<TGalleryEntry> LogAndFirstRunGallery() {
  std::vector<TGalleryEntry> entries = {{"filter-log", {994, 639}, FilterLog},
                                        {"first-run-splash", {303, 177}, Splash}};
  // The bound is inclusive: a kLastStep of 4 would give five entries, welcome-step-0 to
  // welcome-step-4. `step` is captured by value because Build runs long after the loop variable is
  // gone.
  for (int step = 0; step <= TfrmWelcome::kLastStep; ++step) {
    entries.push_back({"welcome-step-" + std::to_string(step), {509, 367}, [step](bool dark) {
                         return WizardStep(dark, step);
                       }});
  }
  entries.push_back({"uninstall-feedback", {460, 520}, Uninstall});
  return entries;
}

}  // namespace veq::gallery
