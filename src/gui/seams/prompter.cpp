#include "gui/seams/prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "gui/veq_helper.h"

namespace veq {
namespace {

class TQtPrompter final : public IPrompter {
 public:
  void ShowMessage(TMessageKind kind, const std::string& title, const std::string& text) override {
    const QMessageBox::Icon icon = kind == TMessageKind::mkError     ? QMessageBox::Critical
                                   : kind == TMessageKind::mkWarning ? QMessageBox::Warning
                                                                     : QMessageBox::Information;
    QMessageBox box(icon, ToQString(title), ToQString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }

  bool AskYesNo(const std::string& title, const std::string& question) override {
    QMessageBox box(QMessageBox::Question, ToQString(title), ToQString(question),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
  }

  TPromptAnswer AskYesNoCancel(const std::string& title, const std::string& question) override {
    QMessageBox box(QMessageBox::Question, ToQString(title), ToQString(question),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
      case QMessageBox::Yes:
        return TPromptAnswer::paYes;
      case QMessageBox::No:
        return TPromptAnswer::paNo;
      default:
        return TPromptAnswer::paCancel;
    }
  }

  bool AskOkCancel(const std::string& title, const std::string& question) override {
    QMessageBox box(QMessageBox::Information, ToQString(title), ToQString(question),
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok;
  }

  bool AskYesCancel(const std::string& title, const std::string& question) override {
    QMessageBox box(QMessageBox::Warning, ToQString(title), ToQString(question),
                    QMessageBox::Yes | QMessageBox::Cancel, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
  }

  bool ExecDialog(QDialog& dialog) override { return dialog.exec() == QDialog::Accepted; }

  std::optional<std::string> InputText(const std::string& title, const std::string& prompt,
                                       const std::string& initialText) override {
    bool ok = false;
    const QString text =
        QInputDialog::getText(QApplication::activeWindow(), ToQString(title), ToQString(prompt),
                              QLineEdit::Normal, ToQString(initialText), &ok);
    if (!ok) return std::nullopt;
    return text.toStdString();
  }

  std::optional<std::string> OpenFileName(const std::string& title,
                                          const std::string& filter) override {
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(),
                                                      ToQString(title), {}, ToQString(filter));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  std::optional<std::string> OpenExecutableName(const std::string& title,
                                                const std::string& folder) override {
    QFileDialog dialog(QApplication::activeWindow(), ToQString(title), ToQString(folder));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
  }

  std::optional<std::string> SaveFileName(const std::string& title, const std::string& filter,
                                          const std::string& suggestedName) override {
    const QString path =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), ToQString(title),
                                     ToQString(suggestedName), ToQString(filter));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }
};

IPrompterPtr& InstalledPrompter() {
  static IPrompterPtr prompter = std::make_shared<TQtPrompter>();
  return prompter;
}

}  // namespace

IPrompter& Prompter() { return *InstalledPrompter(); }

IPrompterPtr SetPrompter(IPrompterPtr prompter) {
  if (!prompter) prompter = std::make_shared<TQtPrompter>();
  std::swap(InstalledPrompter(), prompter);
  return prompter;
}

}  // namespace veq
