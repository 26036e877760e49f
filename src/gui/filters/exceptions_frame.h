#pragma once
// The "Whitelisted Domains" and "Custom Filter Rules" pages: the user's allowlist or own rules as
// plain text, one entry a line, read from the list file the core owns. The page never writes
// that file: "Apply" and "Clear" send the whole list to the service, which stores it. Import and
// export read and write text files of the user's choosing.

#include <string>
#include <vector>

#include "gui/veq_frame.h"

class QPlainTextEdit;
class QPushButton;

namespace veq {

class T_;

class TframeExceptions : public TVeqFrame {
 public:
  // `isDomains`: the allowlist ("SetWhitelistRules"), else the user rules ("SetCustomRules").
  // The memo starts with the file's text (empty when it cannot be read), "Apply" disabled.
  TframeExceptions(T_& module, std::string filePath, bool isDomains, QWidget* parent = nullptr);

  // "Import": a chosen file's lines replace the memo's; nothing is sent until "Apply".
  void sButton1Click();
  // "Export": the memo's lines into a chosen file, UTF-8.
  void sButton2Click();
  // "Apply": sends the list.
  void sButton3Click();
  // "Clear": empties the memo and sends the empty list.
  void sButton4Click();

  // Sends the lines that are not blank, unchanged and in order, duplicates included.
  void Save();

 private:
  void sMemo1Change();
  std::vector<std::string> MemoLines() const;

  T_& FModule;
  std::string FFilePath;
  bool FisDomains;
  QPlainTextEdit* sMemo1;
  QPushButton* sButton1;
  QPushButton* sButton2;
  QPushButton* sButton3;
  QPushButton* sButton4;
};

}  // namespace veq
