// The main window in its three protection states, and with a promotion banner, on a data folder
// of its own with counters and a few protected applications.

#include <QLayout>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "foundation/files/paths.h"
#include "gui/data_module.h"
#include "gui/main_window/main_form.h"
#include "gui/promotions/promo_banner.h"
#include "gui/promotions/promo_data.h"
#include "tests/gui/gallery/gallery.h"

namespace veq::gallery {

namespace {

constexpr QSize kWindow{862, 663};
constexpr const char* kState =
    R"({"enabledFiltersCount":7,"loadedRulesCount":184000,"lastFilterChecked":1781000000,)"
    R"("enabled":true})";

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

  // Other entries move the paths and the desktop to folders of their own.
  void Enter() const {
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
    TVEQPath::Initialize(root + "data/", root + "app/");
  }

  QTemporaryDir folder;
  std::string root;
};

std::unique_ptr<QWidget> MainWindow(const TMainWindowData& data, bool dark, int layersOn,
                                    bool greeted, const TPromoData* offer = nullptr) {
  data.Enter();
  // The module lives with the window: it is made first and freed after it.
  struct TWindow : QWidget {
    std::unique_ptr<T_> module = std::make_unique<T_>(Paths().RunDir + "gallery-pipe");
    std::unique_ptr<TForm3> form;
    ~TWindow() override { form.reset(); }
  };
  auto holder = std::make_unique<TWindow>();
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
  module.IPCClient.SetActive(false);
  if (greeted) {
    module.IPCClientCommand("InitAcc", "");
    module.IPCClientCommand("StateSetTo", kState);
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
  return {
      {"main-window-disabled", kWindow,
       [data](bool dark) { return MainWindow(*data, dark, 0, true); }},
      {"main-window-warning", kWindow,
       [data](bool dark) { return MainWindow(*data, dark, 3, true); }},
      {"main-window-protected", kWindow,
       [data](bool dark) { return MainWindow(*data, dark, 4, true); }},
      {"main-window-banner", withBanner,
       [data](bool dark) { return MainWindow(*data, dark, 4, true, &PromotionOffer()); }},
  };
}

}  // namespace veq::gallery
