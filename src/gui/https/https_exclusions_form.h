#pragma once
// The "Excluded Domains" dialog: the hosts HTTPS filtering leaves alone, the built-in banking
// hosts with the user's changes, searched, added to and removed from. The dialog holds its own
// copy of the exclusions, read once when it is made and never written: each change is made in
// that copy and sent to the service, whose core records it. Made once at program start and shown
// modally.

#include <QDialog>
#include <memory>
#include <string_view>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace veq {

class T_;
class THTTPSRules;

// True when the text holds a "." and "http://" + the text is a valid URL.
bool IsValidDomain(std::string_view text);

class TfrmHTTPSExclusions : public QDialog {
 public:
  explicit TfrmHTTPSExclusions(T_& module, QWidget* parent = nullptr);
  ~TfrmHTTPSExclusions() override;

  // The dialog the program made; nullptr while there is none.
  static TfrmHTTPSExclusions* Instance();

  // "Add...": asks for a host and adds it lower-cased; an invalid or known host is refused.
  void sButton1Click();
  // "Remove": the selected host, without asking.
  void sButton2Click();

 private:
  // The hosts that contain the search text, the first one selected.
  void RefreshList();

  T_& FModule;
  std::unique_ptr<THTTPSRules> HTTPSRules1;
  QLineEdit* SearchBox1;
  QListWidget* sListBox1;
  QPushButton* sButton1;
  QPushButton* sButton2;
  QPushButton* sButton3;
};

}  // namespace veq
