// The applications pages: the settings page with its rows, the picker, and the main window's
// working rows, active and unprotected. Their applications live in a temporary desktop.

#include <sys/stat.h>

#include <QTemporaryDir>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "foundation/files/paths.h"
#include "gui/applications/app_working_frame.h"
#include "gui/applications/apps_manager.h"
#include "gui/applications/apps_page.h"
#include "gui/applications/pick_app.h"
#include "gui/data_module.h"
#include "tests/gui/gallery/gallery.h"

namespace veq::gallery {

namespace {

// A data folder and a desktop of their own, with a few named programs.
struct TDesktop {
  TDesktop() {
    root = folder.path().toStdString() + "/";
    setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "system").c_str(), 1);
    std::filesystem::create_directories(root + "home/applications");
    TVEQPath::Initialize(root + "data/", root + "app/");
    // Every entry is written before the manager watches the folders: a change seen later makes
    // it list the desktop's browsers and the saved list afresh, without these programs.
    for (const TProgram& program : kPrograms) {
      const std::string path = root + program.name;
      std::filesystem::copy_file("/bin/true", path);
      std::ofstream(root + "home/applications/" + program.name + ".desktop")
          << "[Desktop Entry]\nName=" << program.title << "\nComment=" << program.comment
          << "\nExec=" << path << "\n";
      paths.push_back(path);
    }
    // A wrapper script and the program it starts: one row, under the entry's name.
    const std::string wrapper = root + "chromium";
    const std::string binary = root + "lib/chromium/chromium";
    std::ofstream(wrapper) << "#!/bin/sh\nexec " << binary << " \"$@\"\n";
    chmod(wrapper.c_str(), 0755);
    std::filesystem::create_directories(root + "lib/chromium");
    std::filesystem::copy_file("/bin/true", binary);
    std::ofstream(root + "home/applications/chromium.desktop")
        << "[Desktop Entry]\nName=Chromium Web Browser\nComment=Access the Internet\nExec="
        << wrapper << " %U\n";

    module = std::make_unique<T_>(root + "pipe");
    manager = std::make_unique<TVEQAppsManager>(*module);
    // The picker offers the first program; the others are listed already.
    for (std::size_t i = 1; i < paths.size(); ++i) {
      manager->Add(paths[i]);
      manager->SetFiltered(paths[i], kPrograms[i].filtered);
    }
    manager->Add(wrapper);
    manager->Add(binary);
  }

  struct TProgram {
    const char* name;
    const char* title;
    const char* comment;
    bool filtered;
  };
  static constexpr TProgram kPrograms[] = {
      {"editor", "Text Editor", "Edit text files", true},
      {"web-browser", "Web Browser", "Browse the World Wide Web", true},
      {"mail-client", "Mail Client", "Read and write e-mail", true},
      {"media-player", "Media Player", "Play music and videos", false},
      {"chat", "Chat", "Talk to your friends with a very long description that does not fit", true},
  };

  QTemporaryDir folder;
  std::string root;
  std::unique_ptr<T_> module;
  std::unique_ptr<TVEQAppsManager> manager;
  std::vector<std::string> paths;
};

// The picker lists every program as running.
std::unique_ptr<QWidget> Picker(TDesktop& desktop) {
  auto picker = std::make_unique<TPickApp>(*desktop.manager);
  picker->VisibleProcesses = [&desktop] {
    std::vector<TProcessInfo> processes;
    for (const std::string& path : desktop.paths) processes.push_back({path, "", ""});
    return processes;
  };
  picker->LoadApps();
  return picker;
}

std::unique_ptr<QWidget> Page(TDesktop& desktop, bool dark) {
  auto panel = ThemedPanel(dark, {460, 460});
  auto* picker = new TPickApp(*desktop.manager, panel.get());
  auto* page = new TframeApps(panel.get(), *desktop.manager, *picker, dark);
  page->setGeometry(0, 0, 460, 460);
  // Laid out now: the gallery draws it without ever showing it.
  page->layout()->activate();
  return panel;
}

std::unique_ptr<QWidget> WorkingRows(TDesktop& desktop, bool dark) {
  auto panel = ThemedPanel(dark, {300, 130});
  auto* list = new QWidget(panel.get());
  list->setGeometry(5, 5, 290, 120);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addStretch();
  const TVEQAppsManager& manager = *desktop.manager;
  const std::vector<std::string>& paths = desktop.paths;
  new TframeAppWorking(list, false, *manager.Get(paths[2]), dark);
  new TframeAppWorking(list, true, *manager.Get(paths[1]), dark);
  new TframeAppWorking(list, true, *manager.Get(paths[3]), dark);
  return panel;
}

}  // namespace

std::vector<TGalleryEntry> ApplicationsGallery() {
  // Shared by the entries, which the gallery frees before the application object.
  auto desktop = std::make_shared<TDesktop>();
  return {{"applications-page", {460, 460}, [desktop](bool dark) { return Page(*desktop, dark); }},
          {"applications-picker", {445, 396}, [desktop](bool) { return Picker(*desktop); }},
          {"applications-working-rows", {300, 130}, [desktop](bool dark) {
             return WorkingRows(*desktop, dark);
           }}};
}

}  // namespace veq::gallery
