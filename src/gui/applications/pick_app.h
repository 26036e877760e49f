#pragma once
// The picker "Select apps to filter...": the programs that show windows on the desktop, each
// with "Add", and a program chosen as a file. Created once at start and shown on demand; each
// show lists the programs again.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "foundation/system/process_utils.h"

class QLabel;
class QPushButton;

namespace veq {

class TAppInfo;
class TScrollBox;
class TVEQAppsManager;
class TVeqGlyphImageList;
class TframeApps;

class TPickApp : public QDialog {
 public:
  TPickApp(TVEQAppsManager& manager, QWidget* parent = nullptr);

  // Lists the programs with visible windows again.
  void LoadApps();
  // "Select path to file...".
  void SelectFile();
  // Adds the program with these texts, sends the list and shows its row on the page.
  void AddProgram(const std::string& path, const std::string& title,
                  const std::string& description);

  const std::vector<TAppInfo*>& Rows() const { return FRows; }
  // What the panel says over the list: empty while it shows programs.
  QString PanelText() const;
  QPushButton* sBitBtn1() const { return FRefresh; }
  QPushButton* sButton1() const { return FSelectFile; }
  QPushButton* sButton2() const { return FDone; }

  // The applications page while the settings window shows it, else nullptr; the settings window
  // fills it.
  std::function<TframeApps*()> GetAppsFrame;
  // The programs with visible top-level windows (the window list by default).
  std::function<std::vector<TProcessInfo>()> VisibleProcesses;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AppendToPage(const std::string& path);

  TVEQAppsManager& FManager;
  std::string FOwnPath;
  QLabel* FPanelText;
  TScrollBox* FScrollBox;
  QWidget* FContent;
  TVeqGlyphImageList* FGlyphs;
  QPushButton* FRefresh;
  QPushButton* FSelectFile;
  QPushButton* FDone;
  std::vector<TAppInfo*> FRows;
};

}  // namespace veq
