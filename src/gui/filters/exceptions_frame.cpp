/*
 * Edits a text list in a memo and hands it to the service over the IPC client. The memo is the
 * only working copy: loading and importing go through MemoText into it, while exporting, applying
 * and clearing read it back through MemoLines. Each text change, by the user or by code, reaches
 * sMemo1Change, which sets the button states. Apply and Clear share Save, which picks the command
 * by FisDomains.
 */
#include "gui/filters/exceptions_frame.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/files/file_utils.h"
#include "foundation/records/ipc_records.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"
#include "gui/data_module.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/seams/prompter.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

constexpr const char* kFileFilter = "Text files (*.txt);;All files (*)";

// A file's lines as a memo shows them, whatever the line breaks: no empty line after a final
// break.
QString MemoText(std::string_view text) {
  std::vector<std::string> lines = TStringUtils::SplitLines(text);
  // Drops a single element, not all empty ones: blank lines above the last break still show.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return QString::fromStdString(TStringUtils::Join(lines, "\n"));
}

}  // namespace

TframeExceptions::TframeExceptions(T_& module, std::string filePath, bool isDomains,
                                   QWidget* parent)
    : TVeqFrame("TframeExceptions", parent),
      FModule(module),
      FFilePath(std::move(filePath)),
      FisDomains(isDomains) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 10, 0, 0);
  sMemo1 = new QPlainTextEdit(this);
  sMemo1->setObjectName("sMemo1");
  sMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  sMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  sMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(sMemo1, 1);

  auto* sPanel1 = new QWidget(this);
  sPanel1->setObjectName("sPanel1");
  sPanel1->setFixedHeight(50);
  auto* buttons = new QHBoxLayout(sPanel1);
  buttons->setContentsMargins(0, 0, 0, 0);
  sButton1 = NamedButton("sButton1", "Import", sPanel1);
  sButton2 = NamedButton("sButton2", "Export", sPanel1);
  sButton4 = NamedButton("sButton4", "Clear", sPanel1);
  sButton3 = NamedButton("sButton3", "Apply", sPanel1);
  sButton2->setEnabled(false);
  sButton3->setEnabled(false);
  sButton4->setEnabled(false);
  buttons->addWidget(sButton1);
  buttons->addWidget(sButton2);
  buttons->addStretch();
  buttons->addWidget(sButton4);
  buttons->addWidget(sButton3);
  layout->addWidget(sPanel1);
  connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
  connect(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(); });
  connect(sButton3, &QPushButton::clicked, this, [this] { sButton3Click(); });
  connect(sButton4, &QPushButton::clicked, this, [this] { sButton4Click(); });
  // Connected before the file is loaded, so that a list with text enables Export and Clear through
  // sMemo1Change.
  connect(sMemo1, &QPlainTextEdit::textChanged, this, [this] { sMemo1Change(); });

  TVEQVclLocalizer::ApplyCaptions(this, "TframeExceptions");
  try {
    sMemo1->setPlainText(MemoText(TFileUtils::ReadTextFromFile(FFilePath)));
  } catch (const std::exception&) {
    // An unreadable list shows as empty.
  }
  // Loading a list with text has just enabled Apply through sMemo1Change, but the memo still
  // matches the list file, so there is nothing to send yet.
  sButton3->setEnabled(false);
}

void TframeExceptions::sMemo1Change() {
  const bool filled = !sMemo1->document()->isEmpty();
  sButton2->setEnabled(filled);
  sButton3->setEnabled(filled);
  sButton4->setEnabled(filled);
}

// An empty memo gives one empty string, not an empty vector, because splitting an empty QString
// yields one part; Save drops it as blank.
std::vector<std::string> TframeExceptions::MemoLines() const {
  std::vector<std::string> lines;
  for (const QString& line : sMemo1->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

void TframeExceptions::sButton1Click() {
  const auto path = Prompter().OpenFileName("Import file...", kFileFilter);
  std::error_code error;
  // The overload with an error code does not throw, so a missing path or a folder leaves the memo
  // as it was, like a cancelled dialog.
  if (!path || !std::filesystem::is_regular_file(*path, error)) return;
  std::ifstream in(*path, std::ios::binary);
  if (!in.is_open()) return;
  std::stringstream bytes;
  bytes << in.rdbuf();
  sMemo1->setPlainText(MemoText(DecodeText(bytes.str())));
}

void TframeExceptions::sButton2Click() {
  auto path = Prompter().SaveFileName("Export file...", kFileFilter, "");
  if (!path) return;
  // "rules" becomes "rules.txt", while "rules.list" keeps its own extension.
  if (std::filesystem::path(*path).extension().empty()) *path += ".txt";
  std::string text;
  // Lines "a" and "b" are written as "a\nb\n"; MemoText drops the empty piece after the last
  // break, so a later import shows the same two lines.
  for (const std::string& line : MemoLines()) text += line + "\n";
  try {
    TFileUtils::WriteAllTextAtomic(*path, text);
  } catch (const std::exception& e) {
    Prompter().ShowMessage(TMessageKind::mkError, "Tessaline", e.what());
  }
}

void TframeExceptions::sButton3Click() {
  Save();
  sButton3->setEnabled(false);
}

void TframeExceptions::sButton4Click() {
  // Must come before Save, which reads the memo: the list sent is then empty.
  sMemo1->clear();
  Save();
  sButton2->setEnabled(false);
  sButton3->setEnabled(false);
  sButton4->setEnabled(false);
}

void TframeExceptions::Save() {
  try {
    std::vector<std::string> kept;
    for (std::string& line : MemoLines()) {
      // Trim serves only the test: a line of spaces is dropped, but " a " goes out with its
      // spaces. The strings can be moved because MemoLines returned a temporary vector that lives
      // until the loop ends.
      if (!TStringUtils::Trim(line).empty()) kept.push_back(std::move(line));
    }
    if (FisDomains) {
      FModule.IPCClient.SendTypedCommand("SetWhitelistRules",
                                         TSetWhitelistRules::Create(std::move(kept)));
    } else {
      FModule.IPCClient.SendTypedCommand("SetCustomRules",
                                         TSetCustomRules::Create(std::move(kept)));
    }
  } catch (const std::exception&) {
    // The page gives no feedback; the client reports failed sends itself.
  }
}

}  // namespace veq
