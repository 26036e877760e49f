// The main window in each state of the service and its lists (stopped, a user outside the
// service's group, starting, the three
// protection states, only the built-in list, a failed list download, both at an offline first
// start, the root certificates going into the stores and a store that did not take them) and
// with a promotion banner, on a data folder of its own with counters and a few
// protected applications. A listening socket in the place of the service's pipe gives the window
// a connection; the service's messages are handed to the data module directly.

#include <QLayout>
#include <QLocalServer>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/files/paths.h"
#include "gui/data_module.h"
#include "gui/ipc/pipe_access.h"
#include "gui/main_window/main_form.h"
#include "gui/promotions/promo_banner.h"
#include "gui/promotions/promo_data.h"
#include "tests/gui/gallery/gallery.h"

namespace veq::gallery {

namespace {

constexpr QSize kWindow{862, 663};
constexpr const char* kState =
    R"({"enabledFiltersCount":7,"loadedRulesCount":184000,"lastFilterChecked":1781000000,)"
    R"("enabled":true,"listSource":2})";
constexpr const char* kStateFailed =
    R"({"enabledFiltersCount":7,"loadedRulesCount":184000,"lastFilterChecked":1781000000,)"
    R"("enabled":true,"lastFilterFailure":1781600000,"listSource":2})";
constexpr const char* kBuiltInState =
    R"({"enabledFiltersCount":3,"loadedRulesCount":46,"lastFilterChecked":0,"enabled":true,)"
    R"("listSource":1,"listsAwaited":true})";
constexpr const char* kListsLoadingState =
    R"({"enabledFiltersCount":3,"loadedRulesCount":52000,"lastFilterChecked":0,"enabled":true,)"
    R"("listSource":2,"listsAwaited":true})";
constexpr const char* kOfflineFirstState =
    R"({"enabledFiltersCount":3,"loadedRulesCount":46,"lastFilterChecked":0,"enabled":true,)"
    R"("lastFilterFailure":1781600000,"listSource":1,"listsAwaited":true})";

// What the service and its lists are doing while the window is shown.
enum class TScene {
  Stopped,       // no service on the pipe
  OutsideGroup,  // no service on the pipe for a user outside the service's group
  Starting,      // the service greeted, its core has not sent its state
  Lists,         // downloaded lists
  BuiltInOnly,   // only the built-in first-start list, downloads not done yet
  ListsLoading,  // one list downloaded, the built-in list standing in for another still to come
  ListFailed,    // downloaded lists, the last download failed
  OfflineFirst,  // only the built-in list, every download failed
  RootsAdding,   // downloaded lists, HTTPS filtering just switched on: the roots still going in
  RootsFailed,   // downloaded lists, a browser database did not take the roots
};

struct TMainWindowData {
  TMainWindowData() {
    root = folder.path().toStdString() + "/";
    std::filesystem::create_directories(root + "home/applications");
    for (const char* name : {"web-browser", "mail-client"}) {
      std::filesystem::copy_file("/bin/true", root + name);
      std::ofstream(root + "home/applications/" + name + ".desktop")
          << "[Desktop Entry]\nName=" << name << "\nExec=" << root + name << "\n";
    }
    std::filesystem::create_directories(root + "data/config");
    std::ofstream(root + "data/config/applications.json")
        << R"({"browser":{"fullPath":")" << root << R"(web-browser","enabled":true},)"
        << R"("mail":{"fullPath":")" << root << R"(mail-client","enabled":false}})";
  }

  // Other entries move the paths and the desktop to folders of their own. The default lists 2
  // and 3 are on disk as downloaded while `downloaded`; list 1 is the built-in one.
  void Enter(bool downloaded) const {
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
    TVEQPath::Initialize(root + "data/", root + "app/");
    std::filesystem::create_directories(Paths().FiltersDir);
    for (const char* list : {"2.txt", "3.txt"}) {
      const std::string path = Paths().FiltersDir + list;
      std::filesystem::remove(path);
      if (downloaded) std::ofstream(path) << "! Title: Downloaded\n||ads.example^\n";
    }
  }

  QTemporaryDir folder;
  std::string root;
};

std::unique_ptr<QWidget> MainWindow(const TMainWindowData& data, bool dark, int layersOn,
                                    TScene scene, const TPromoData* offer = nullptr) {
  data.Enter(scene == TScene::Lists || scene == TScene::ListFailed ||
             scene == TScene::RootsAdding || scene == TScene::RootsFailed);
  // The module lives with the window: it is made first and freed after it.
  struct TWindow : QWidget {
    QLocalServer pipe;
    std::unique_ptr<T_> module = std::make_unique<T_>(Paths().RunDir + "gallery-pipe");
    std::unique_ptr<TForm3> form;
    ~TWindow() override { form.reset(); }
  };
  // The module reads the user's standing when it is made.
  TPipeAccessFactsSource before;
  if (scene == TScene::OutsideGroup) {
    before = SetPipeAccessFactsSource([] {
      return TPipeAccessFacts{.Uid = 1001, .Groups = {1001}, .Group = 990, .UserName = "alice"};
    });
  }
  auto holder = std::make_unique<TWindow>();
  if (scene == TScene::OutsideGroup) SetPipeAccessFactsSource(before);
  const bool served = scene != TScene::Stopped && scene != TScene::OutsideGroup;
  if (served) {
    std::filesystem::create_directories(Paths().RunDir);
    QLocalServer::removeServer(QString::fromStdString(Paths().RunDir + "gallery-pipe"));
    holder->pipe.listen(QString::fromStdString(Paths().RunDir + "gallery-pipe"));
  }
  T_& module = *holder->module;
  module.Start();
  module.Settings.SetDarkTheme(dark);
  module.Settings.SetAdBlocking(layersOn > 0);
  module.Settings.SetTrackers(layersOn > 1);
  module.Settings.SetSecurity(layersOn > 2);
  module.Settings.SetAnnoyances(layersOn > 3);
  module.Settings.SetRequestsBlocked(48213);
  module.Settings.SetTrackersBlocked(9120);
  module.Settings.SetThreatsBlocked(37);
  module.Settings.SetBytesBlocked(734003200);
  TMainWindowOptions options;
  options.EcoMode = false;
  options.Track = [](const std::string&, const std::string&) {};
  holder->form = std::make_unique<TForm3>(module, options);
  TForm3& form = *holder->form;
  form.WMInitMainWindow();
  if (served) module.IPCClientCommand("InitAcc", "");
  switch (scene) {
    case TScene::Stopped:
    case TScene::OutsideGroup:
    case TScene::Starting:
      break;
    case TScene::Lists:
      module.IPCClientCommand("StateSetTo", kState);
      break;
    case TScene::BuiltInOnly:
      module.IPCClientCommand("StateSetTo", kBuiltInState);
      break;
    case TScene::ListsLoading:
      module.IPCClientCommand("StateSetTo", kListsLoadingState);
      break;
    case TScene::ListFailed:
      module.IPCClientCommand("StateSetTo", kStateFailed);
      break;
    case TScene::OfflineFirst:
      module.IPCClientCommand("StateSetTo", kOfflineFirstState);
      break;
    case TScene::RootsAdding:
    case TScene::RootsFailed:
      module.IPCClientCommand("StateSetTo", kState);
      module.IPCClientCommand("RootsProgress",
                              scene == TScene::RootsAdding ? kRootsAdding : kRootsFailed);
      break;
  }
  if (offer != nullptr) {
    form.promoBanner->UpdatePromo(offer);
    form.layout()->setContentsMargins(0, 0, 0, form.promoBanner->height());
  }
  form.setParent(holder.get());
  form.move(0, 0);
  form.resize(kWindow.width(), kWindow.height() + (offer ? form.promoBanner->height() : 0));
  form.layout()->activate();
  form.show();
  return holder;
}

}  // namespace

std::vector<TGalleryEntry> MainWindowGallery() {
  auto data = std::make_shared<TMainWindowData>();
  const QSize withBanner(kWindow.width(), kWindow.height() + 72);
  const auto entry = [data](const char* name, int layersOn, TScene scene, QSize size = kWindow,
                            const TPromoData* offer = nullptr) {
    return TGalleryEntry{name, size, [data, layersOn, scene, offer](bool dark) {
                           return MainWindow(*data, dark, layersOn, scene, offer);
                         }};
  };
  return {
      entry("main-window-stopped", 4, TScene::Stopped),
      entry("main-window-outside-group", 4, TScene::OutsideGroup),
      entry("main-window-starting", 4, TScene::Starting),
      entry("main-window-disabled", 0, TScene::Lists),
      entry("main-window-warning", 3, TScene::Lists),
      entry("main-window-protected", 4, TScene::Lists),
      entry("main-window-builtin-list", 4, TScene::BuiltInOnly),
      entry("main-window-lists-loading", 4, TScene::ListsLoading),
      entry("main-window-list-failed", 4, TScene::ListFailed),
      entry("main-window-offline-first-start", 4, TScene::OfflineFirst),
      entry("main-window-https-roots-adding", 4, TScene::RootsAdding),
      entry("main-window-https-roots-failed", 4, TScene::RootsFailed),
      entry("main-window-banner", 4, TScene::Lists, withBanner, &PromotionOffer()),
  };
}

}  // namespace veq::gallery
