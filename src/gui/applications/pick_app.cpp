/*
 * Lists the desktop programs that have visible windows and hands the chosen ones to the
 * applications manager. Each show, and each press of the refresh button, runs LoadApps, which
 * drops the old rows and builds new ones from VisibleProcesses, filtered by file type and desktop
 * entry. A choice arrives either through AddProgram or through SelectFile; both add to the
 * manager, send the list to the service and then let AppendToPage show the row on the applications
 * page if that is open.
 */
#include "gui/applications/pick_app.h"

#include <unistd.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/text/string_utils.h"
#include "gui/applications/app_info_frame.h"
#include "gui/applications/apps_manager.h"
#include "gui/applications/apps_page.h"
#include "gui/applications/desktop_entries.h"
#include "gui/controls/scroll_box.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/localization/localization.h"
#include "gui/seams/prompter.h"
#include "gui/veq_helper.h"
#include "platform/window_list/window_list.h"

namespace veq {
namespace {

// An executable file in the ELF format: what a desktop program runs as.
bool IsElfExecutable(const std::string& path) {
  // With an error code, a missing or unreadable path gives false here instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || access(path.c_str(), X_OK) != 0) {
    return false;
  }
  std::array<char, 4> magic{};
  std::ifstream in(path, std::ios::binary);
  // A file shorter than four bytes makes the read fail and so counts as no match; a script
  // starting with "#!" fails the comparison.
  return in.read(magic.data(), magic.size()) && magic == std::array<char, 4>{0x7F, 'E', 'L', 'F'};
}

}  // namespace

// FOwnPath is resolved once from the current process id, so LoadApps can leave this program out of
// its own list.
TPickApp::TPickApp(TVEQAppsManager& manager, QWidget* parent)
    : QDialog(parent),
      FManager(manager),
      FOwnPath(TProcessUtils::GetPathFromPID(static_cast<std::uint32_t>(getpid()))),
      FPanelText(new QLabel(this)),
      FScrollBox(new TScrollBox(this)),
      FContent(new QWidget(FScrollBox)),
      FGlyphs(new TVeqGlyphImageList(16, 16, this)),
      FRefresh(new QPushButton(this)),
      FSelectFile(new QPushButton(this)),
      FDone(new QPushButton(this)) {
  // LoadApps calls this without testing it, so whoever replaces it must supply a callable
  // function.
  VisibleProcesses = [] { return GetVisibleProcesses(); };
  TVEQVclLocalizer::SetScreenPrefix(this, "TPickApp");
  setWindowTitle(LocalizedQString("TPickApp.Caption", "Select apps to filter..."));
  resize(445, 396);

  auto* heading = new QLabel(
      LocalizedQString("TPickApp.Label1.Caption", "Currently running applications:"), this);
  heading->setObjectName("Label1");
  auto* panel = new QWidget(this);
  panel->setObjectName("sPanel1");
  FPanelText->setAlignment(Qt::AlignCenter);
  FPanelText->setWordWrap(true);
  FScrollBox->setObjectName("sScrollBox1");
  FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FScrollBox->setWidgetResizable(true);
  auto* rows = new QVBoxLayout(FContent);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // This stretch stays the last layout item and keeps a short list at the top; LoadApps inserts
  // its rows before it.
  rows->addStretch();
  FScrollBox->setWidget(FContent);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(FPanelText);
  panelLayout->addWidget(FScrollBox, 1);

  FGlyphs->SetGlyphFontName("FontAwesome");
  FGlyphs->SetGlyphs({"$F021"});
  FRefresh->setObjectName("sBitBtn1");
  FRefresh->setText(LocalizedQString("TPickApp.sBitBtn1.Caption", "Refresh"));
  FRefresh->setIcon(QPixmap::fromImage(FGlyphs->Image(0)));
  FSelectFile->setObjectName("sButton1");
  FSelectFile->setText(LocalizedQString("TPickApp.sButton1.Caption", "Select path to file..."));
  FDone->setObjectName("sButton2");
  FDone->setText(LocalizedQString("TPickApp.sButton2.Caption", "Done"));
  FDone->setDefault(true);
  connect(FRefresh, &QPushButton::clicked, this, [this] { LoadApps(); });
  connect(FSelectFile, &QPushButton::clicked, this, [this] { SelectFile(); });
  // Choices take effect as they are made, so Done has nothing to save and just closes the dialog.
  connect(FDone, &QPushButton::clicked, this, &QDialog::close);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FRefresh);
  buttons->addStretch();
  buttons->addWidget(FSelectFile);
  buttons->addWidget(FDone);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(panel, 1);
  layout->addLayout(buttons);
}

// isHidden tells the label's own state, not whether the dialog is on screen, so a list loaded
// before the dialog is shown is reported correctly too.
QString TPickApp::PanelText() const { return FPanelText->isHidden() ? "" : FPanelText->text(); }

void TPickApp::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  LoadApps();
}

void TPickApp::LoadApps() {
  FPanelText->setText(LocalizedQString("TPickApp.IDS_0", "Loading..."));
  FPanelText->show();
  // Redrawing is off from here until the rows are complete, which avoids painting a half-built
  // list. The loop below must therefore not return early.
  DisableRedraw(FScrollBox);
  for (TAppInfo* row : FRows) {
    // deleteLater frees a row only once control is back in the event loop. Hiding it and taking it
    // out of the layout now keeps it from showing or taking up space among the new rows until
    // then.
    row->hide();
    FContent->layout()->removeWidget(row);
    row->deleteLater();
  }
  FRows.clear();
  std::set<std::string> listed;
  const std::vector<TProcessInfo> processes = VisibleProcesses();
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const std::string& path = processes[i].filePath;
    // Several processes can run the same file, but only the first gets a row. The cheap
    // comparisons come first, so the file is opened only for paths that pass them.
    if (path.empty() || path == FOwnPath || listed.contains(path) || !IsElfExecutable(path)) {
      continue;
    }
    // Only programs the desktop names are offered.
    const auto entry = FindDesktopEntry(path);
    // An entry whose name is blank after trimming would give a row without a title, so it is
    // skipped like a missing entry.
    if (!entry || TStringUtils::Trim(entry->Name).empty()) continue;
    auto* row = new TAppInfo(FContent, *this, path, entry->Name, entry->Comment, entry->Icon);
    // The number is the position in the process list, not in FRows, so it can have gaps: with the
    // second of three processes skipped, the rows are infoapp0 and infoapp2.
    row->setObjectName(QString("infoapp%1").arg(i));
    // Programs the manager already holds stay in the list but are marked as added.
    if (FManager.Get(path) != nullptr) row->ShowAdded("TPickApp.IDS_7");
    auto* layout = static_cast<QVBoxLayout*>(FContent->layout());
    // count() includes the closing stretch: with two rows it is 3, so the new row goes in at index
    // 2, after the rows and before the stretch.
    layout->insertWidget(layout->count() - 1, row);
    FRows.push_back(row);
    listed.insert(path);
  }
  EnableRedraw(FScrollBox);
  if (FRows.empty()) {
    FPanelText->setText(
        LocalizedQString("TPickApp.IDS_8", "No active programs found, try selecting a file path."));
  } else {
    FPanelText->hide();
  }
}

void TPickApp::SelectFile() {
  const auto path = Prompter().OpenExecutableName(
      LocalizedQString("TPickApp.sButton1.Caption", "Select path to file...").toStdString(),
      "/usr/bin");
  std::error_code error;
  // Without a path, or with one that is not a regular file, the list stays as it was. The ELF and
  // desktop entry tests of LoadApps do not apply to a file chosen by hand.
  if (!path || !std::filesystem::is_regular_file(*path, error)) return;
  FManager.Add(*path);
  FManager.SendAppsToService();
  AppendToPage(*path);
}

void TPickApp::AddProgram(const std::string& path, const std::string& title,
                          const std::string& description) {
  std::error_code error;
  // The file may have been removed since the list was loaded, so it is checked again before it is
  // added.
  if (!std::filesystem::is_regular_file(path, error)) return;
  FManager.Add(path, title, description);
  FManager.SendAppsToService();
  AppendToPage(path);
}

void TPickApp::AppendToPage(const std::string& path) {
  // GetAppsFrame may be unset or return nullptr while the page is not shown; the program is then
  // added without a row. The item is read back from the manager, so the row shows what the manager
  // holds.
  TframeApps* page = GetAppsFrame ? GetAppsFrame() : nullptr;
  if (const TAppInfoItem* app = FManager.Get(path); page != nullptr && app != nullptr) {
    page->AppendFilteredAppsFrame(*app);
  }
}

}  // namespace veq
