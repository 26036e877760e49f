// The filter pages and dialogs: a filter page with the maker's badge, pills, delete buttons and
// a list whose last download failed, the same page dimmed, the add-filter dialog after a check, the
// exceptions page and the two HTTPS dialogs. They read a registry and lists of our own in a
// temporary data folder.

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "foundation/files/paths.h"
#include "gui/data_module.h"
#include "gui/filters/add_filter_form.h"
#include "gui/filters/exceptions_frame.h"
#include "gui/filters/filters_frame.h"
#include "gui/https/https_agree_form.h"
#include "gui/https/https_exclusions_form.h"
#include "ipc/ipc_wire.h"
#include "tests/gui/gallery/gallery.h"
#include "tests/support/file_io.h"
#include "tests/support/https_test_server.h"

namespace veq::gallery {

namespace {

// The two lists differ on purpose: list 1 has the maker's tag and default:enabled, list 4 a
// language tag and no default:enabled. Their groups, 1 and 4, are the ones the filter pages ask
// for.
constexpr const char* kRegistry = R"({
  "groups": [],
  "tags": [{"tagId": 1, "keyword": "orvane"}, {"tagId": 2, "keyword": "default:enabled"},
           {"tagId": 3, "keyword": "default:visible"}, {"tagId": 4, "keyword": "lang:nl"}],
  "filters": [
    {"filterId": 1, "name": "Tessaline Base", "groupId": 1, "tags": [1, 2, 3],
     "description": "Removes ads from websites in English and many other languages.",
     "subscriptionUrl": "https://lists.example/1.txt"},
    {"filterId": 4, "name": "Dutch Filter", "groupId": 4, "tags": [3, 4],
     "description": "Ads on Dutch websites.", "subscriptionUrl": "https://lists.example/4.txt"}
  ]
})";

// The member's key is the list's id as text. The entry has no default state; PrepareDataFolder
// writes the list's enabled and visible values to the subscriptions file.
constexpr const char* kCustomList = R"({"1000": {"filterId": 1000, "name": "My Own List",
  "description": "A list the user added.", "subscriptionUrl": "https://mine.example/list.txt",
  "homepage": "https://mine.example/", "groupId": 1, "custom": true}})";

// The body that the loopback server sends to the add-filter dialog. It has header lines only and
// no rules.
constexpr const char* kCheckedList =
    "[Adblock Plus 2.0]\n"
    "! Title: Regional Annoyances\n"
    "! Homepage: https://lists.example/annoyances\n"
    "! Version: 2.4.1\n"
    "! License: CC BY-SA 4.0\n"
    "! Description: Cookie notices, pop-ups and newsletter prompts on regional sites.\n";

// One data folder for the whole gallery, with the registry files written once.
void PrepareDataFolder() {
  // Static, so the folder outlives every window that reads from it and is removed when the program
  // ends.
  static QTemporaryDir dir;
  // The initialiser of a static runs once, so later calls leave the files as they are. A change
  // that one window saves there is still there for the next.
  [[maybe_unused]] static const bool written = [] {
    const std::string root = dir.path().toStdString() + "/";
    // The folders are set in the environment before Initialize, and Paths() is used only after it,
    // so the files below land in the temporary folder.
    qputenv("TESSALINE_DATA_DIR", QByteArray::fromStdString(root + "data"));
    qputenv("TESSALINE_RUN_DIR", QByteArray::fromStdString(root + "run"));
    // The check goes straight to the loopback server.
    qunsetenv("http_proxy");
    TVEQPath::Initialize();
    test::WriteFile(Paths().DefaultFiltersFile, kRegistry);
    test::WriteFile(Paths().CustomFiltersFile, kCustomList);
    test::WriteFile(Paths().FilterSubscriptionsFile,
                    R"({"1000": {"category": 1000, "enabled": true, "visible": true},)"
                    R"( "4": {"category": 4, "enabled": true, "visible": true,)"
                    R"( "lastFailure": 1781600000, "lastFailureReason": "HTTP status 404"}})");
    test::WriteFile(Paths().WhitelistFile, "news.example\nshop.example\nmy-bank.example\n");
    return true;
  }();
}

// The data module of one shown window, freed with it.
class TModuleHolder : public QObject {
 public:
  // The windows get no theme argument from Make; the theme reaches them through these settings,
  // which is why the holder is complete before the window is made.
  explicit TModuleHolder(bool dark) : Module(DefaultPipePath()) {
    Module.Start();
    Module.Settings.SetAnonymousData(false);
    Module.Settings.SetDarkTheme(dark);
  }
  T_ Module;
};

// Builds the data folder, then the module, then the window, since each needs the one before.
// Further arguments go to the window's constructor after the module.
template <typename Window, typename... Args>
std::unique_ptr<Window> Make(bool dark, Args&&... args) {
  PrepareDataFolder();
  auto holder = std::make_unique<TModuleHolder>(dark);
  auto window = std::make_unique<Window>(holder->Module, std::forward<Args>(args)...);
  // The window becomes the owner before the unique_ptr lets go, so the holder has an owner
  // throughout. Qt deletes children after the destructor of Window itself has run, so the module
  // is still there while that runs.
  holder->setParent(window.get());
  holder.release();
  return window;
}

std::unique_ptr<QWidget> FilterPage(bool dark) {
  return Make<TframeFilters>(dark, std::vector{1, 4}, true);
}

// Differs from FilterPage in the last argument alone, which dims the rows.
std::unique_ptr<QWidget> DimmedFilterPage(bool dark) {
  return Make<TframeFilters>(dark, std::vector{1, 4}, false);
}

std::unique_ptr<QWidget> CheckedAddFilter(bool dark) {
  // Answers every path with the same list over plain HTTP. The server lives only as long as this
  // function, so the check is started here, while it is up, and not when the dialog is drawn.
  const test::HttpsTestServer server(test::HttpsTestServer::Transport::Plain,
                                     [](const test::HttpRequest&) {
                                       return test::HttpResponse{200, "OK", {}, kCheckedList};
                                     });
  auto dialog = Make<TfrmAddFilter>(dark);
  // The address has to be in the field before LoadFilter is called, and the server's base address
  // is known only once it has been made.
  dialog->findChild<QLineEdit*>("FilterUrlEdit")
      ->setText(QString::fromStdString(server.BaseUrl() + "/annoyances.txt"));
  dialog->LoadFilter();
  return dialog;
}

std::unique_ptr<QWidget> ExceptionsPage(bool dark) {
  return Make<TframeExceptions>(dark, Paths().WhitelistFile, true);
}

std::unique_ptr<QWidget> HttpsExclusions(bool dark) { return Make<TfrmHTTPSExclusions>(dark); }

std::unique_ptr<QWidget> HttpsAgree(bool dark) { return Make<TfHttpsAgree>(dark); }

}  // namespace

// Each call of an entry makes a new window with a module of its own, while the data folder is
// shared by them all.
std::vector<TGalleryEntry> FiltersGallery() {
  return {{"filter-page", {640, 360}, FilterPage},
          {"filter-page-dimmed", {640, 360}, DimmedFilterPage},
          {"add-filter-checked", {364, 346}, CheckedAddFilter},
          {"exceptions-page", {640, 360}, ExceptionsPage},
          {"https-exclusions", {484, 433}, HttpsExclusions},
          {"https-agree", {422, 252}, HttpsAgree}};
}

}  // namespace veq::gallery
