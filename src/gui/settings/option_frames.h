#pragma once
// The option frames of the settings pages that hold more than a switch: the update periods, the
// proxy, the root certificates' progress, the language and the About page. Each reads its settings
// when it is made and writes them as the user changes them; the proxy collects its fields until
// "Apply".

#include <functional>

#include "gui/veq_frame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace veq {

class T_;
class TSettingsComponent;
class TVeqHtmlLabel;
class TVeqWebLabel;

// "Program update check period" and "Filters update check period": Daily, Weekly, Monthly,
// Never, the index being the stored App/ProgramUpdateInterval and App/FilterUpdateInterval.
class TframeUpdates : public TVeqFrame {
 public:
  TframeUpdates(QWidget* owner, TSettingsComponent& settings);

  QComboBox* programUpdatePeriod;
  QComboBox* filterUpdatePeriod;
};

// Where programs reach Tessaline's own proxy, as the service last said, to be copied into a
// browser's or another program's proxy settings. `settingsBelow`: the proxy choice of
// TframeProxySettings follows on the page, and the text says what it is for.
class TframeProxyAddress : public TVeqFrame {
 public:
  TframeProxyAddress(QWidget* owner, const std::vector<std::string>& addresses, bool settingsBelow);

  QLabel* addressLabel;
};

// System, direct or custom proxy (Proxy/Type 0, 1, 2) with host, port and credentials. Building
// writes nothing; the radio buttons and the check box write at once, the edits on "Apply".
class TframeProxySettings : public TVeqFrame {
 public:
  TframeProxySettings(QWidget* owner, TSettingsComponent& settings);

  // The panels' controls and "Apply" follow the choice; with a sender, the choice is written.
  void SelectionsChange(QObject* sender);
  void SetSettings();

  QRadioButton* radioSystem;
  QRadioButton* radioDirect;
  QRadioButton* radioProxy;
  QWidget* customProxyPanel;
  QLineEdit* editIP;
  QLineEdit* editPort;
  QCheckBox* sCheckBox1;
  QWidget* customProxyUserPanel;
  QLineEdit* editUser;
  QLineEdit* editPass;
  QPushButton* sButton1;

 private:
  TSettingsComponent& FSettings;
};

// The language list; a choice writes App/Language and calls `onLanguageChange`, which the
// settings window runs once the choice's event has returned.
class TframeLanguage : public TVeqFrame {
 public:
  TframeLanguage(QWidget* owner, TSettingsComponent& settings,
                 std::function<void()> onLanguageChange);

  QComboBox* languageCombo;
};

// Under the HTTPS switch: the root certificates' progress as the main window shows it
// (roots_progress.h), brought up to date by Refresh.
class TframeRootsProgress : public TVeqFrame {
 public:
  TframeRootsProgress(QWidget* owner, const T_& module, bool dark);

  // The service's latest "RootsProgress".
  void Refresh(bool dark);

  QProgressBar* progressBar;
  QLabel* progressLabel;

 private:
  const T_& FModule;
};

// The About page: version, the maker's site and support address, the link bar and copyright.
class TframeAbout : public TVeqFrame {
 public:
  TframeAbout(QWidget* owner, TSettingsComponent& settings);

  QLabel* sLabel2;  // the version
  TVeqWebLabel* linkHomepage;
  TVeqWebLabel* linkMail;
  TVeqHtmlLabel* sHTMLLabel1;
  QLabel* textCopyright1;
};

}  // namespace veq
