#pragma once
// TfrmUninstall, the form that asks why the product is being removed and posts the answer to
// the maker's site. Shown modally once per machine by the "/UNINSTALL" switch. Only an invalid
// e-mail address keeps it open: a sent, an empty or a failed feedback closes it.

#include <QDialog>
#include <functional>
#include <string>

#include "foundation/filters/maker_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace veq {

class T_;
class TVEQInternetComponent;

// What tests replace.
struct TUninstallOptions {
  // Host (and port) of the maker's site that takes the post.
  std::string Server = VEQ_MAKER_DOMAIN;
  // The component that posts; null: one of the form's own.
  TVEQInternetComponent* Internet = nullptr;
  // Usage events; empty: TXPerience with the module's settings.
  std::function<void(const std::string& category, const std::string& action)> Track;
};

class TfrmUninstall : public QDialog {
 public:
  explicit TfrmUninstall(T_& module, TUninstallOptions options = {}, QWidget* parent = nullptr);
  ~TfrmUninstall() override;

  // "Send Feedback".
  void SendFeedback();
  // The crash-data box follows the reason.
  void ReasonChanged();
  void ApplyLanguage();

  QComboBox* sComboBox1;
  QPlainTextEdit* sMemo1;
  QLineEdit* sEdit1;
  QPushButton* sButton1;
  QPushButton* sButton2;
  QCheckBox* anonymousCrashData;
  QLabel* crashText;   // the box's caption, wrapped
  QWidget* crashData;  // the box with its caption, shown for the two crash reasons
  QLabel* footer;

 private:
  void Track(const std::string& category, const std::string& action) const;
  void Post();

  T_& FModule;
  TUninstallOptions FOptions;
};

// Applies the theme of App/DarkTheme, shows the form modally and frees it.
void ShowUninstallFeedback(T_& module);

}  // namespace veq
