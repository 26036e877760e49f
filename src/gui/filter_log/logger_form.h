#pragma once
// TfrmLogger, the "Filter Log" window: starts and stops the core's request logging, lists the
// reports the core sends while it runs (refreshed once a second, rows only appended), searches
// their URLs and shows the details of the selected one. Made once at program start; the main
// window's menu shows it and the data module hands it every "Log" message. Main thread only.

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

class QLineEdit;
class QPushButton;
class QSplitter;
class QTreeView;

namespace veq {

class T_;
class TLogDetails;
class TLoggedMessages;
class TLogListModel;
class TVeqGlyphImageList;

class TfrmLogger : public QWidget {
 public:
  explicit TfrmLogger(T_& module, QWidget* parent = nullptr);
  ~TfrmLogger() override;

  // The window the program made; nullptr while there is none.
  static TfrmLogger* Instance();

  // A "Log" message: its text read as one report and stored; a text that is no report stores
  // an empty one. Other commands are ignored.
  void OnLogMessage(const std::string& command, const std::string& data);
  // Start/Stop: "SetLogging" to the core and the refresh timer on or off.
  void ToggleLogging();
  bool Logging() const { return FLogging; }
  // "Clear": the store emptied and the details hidden.
  void ClearLogs();
  // The search box's text becomes the search term; the details are hidden.
  void Search();
  // The refresh timer's tick: rows for the reports that arrived.
  void UpdateLogs();
  // The details of the list's current row, or none.
  void ShowDetails();

  TLoggedMessages& Store() const { return *FStore; }
  TLogListModel& Model() const { return *FModel; }
  QTimer& TimerUpdateLogs() { return FTimer; }

  QPushButton* sBitBtn1;
  QPushButton* sBitBtn2;
  QLineEdit* SearchBox1;
  QTreeView* ac;
  TLogDetails* props;
  QSplitter* sSplitter1;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ApplyStartCaption();

  T_& FModule;
  TVeqGlyphImageList* FSmallImages;
  TVeqGlyphImageList* FHeaderImages;
  std::unique_ptr<TLogListModel> FModel;
  std::unique_ptr<TLoggedMessages> FStore;
  QTimer FTimer;
  bool FLogging = false;
};

}  // namespace veq
