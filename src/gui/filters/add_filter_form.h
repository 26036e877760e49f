#pragma once
// The "Add Filter" dialog: the user enters a list's address, "Check Filter" fetches it and reads
// its header, and "Add" hands the list back to the filter page. Made once at program start and
// shown modally; each showing starts empty.

#include <QDialog>
#include <string>

#include "foundation/filters/filter_details.h"

class QLineEdit;
class QLabel;
class QPushButton;

namespace veq {

class T_;
class TVeqHtmlLabel;

class TfrmAddFilter : public QDialog {
 public:
  explicit TfrmAddFilter(T_& module, QWidget* parent = nullptr);
  ~TfrmAddFilter() override;

  // The dialog the program made; nullptr while there is none.
  static TfrmAddFilter* Instance();

  // Every field of the list empty, and shown.
  void ResetFilter();
  // "Check Filter": fetches the address of the URL edit on a worker thread while the dialog
  // keeps painting, then reads the list's header. Nothing found: a message, and "Add" stays
  // disabled.
  void LoadFilter();
  void OutputFilter(const TFilterDetails& x);
  // The caption again from the catalog.
  void ApplyLanguage();

  // The list prepared: the checked address, the header's values and, after "Add", the name in
  // the name edit.
  const TFilterDetails& Filter() const { return FFilter; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  T_& FModule;
  TFilterDetails FFilter;
  std::string FLicense;
  QLineEdit* FilterUrlEdit;
  QLineEdit* FilterLabelEdit;
  QPushButton* sButton3;
  QLabel* sLabel7;
  QLabel* sLabel8;
  TVeqHtmlLabel* sLabel9;
  QLabel* sLabel12;
  QLabel* sLabel10;
  QPushButton* sButton1;
  QPushButton* sButton2;
};

}  // namespace veq
