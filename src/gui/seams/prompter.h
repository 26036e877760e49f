#pragma once
// How the desktop program asks the user something: message boxes, yes/no questions, a line of
// text, file dialogs and its own modal dialogs. The program's own prompter shows modal Qt dialogs
// over the active window; tests install one that answers at once, so no modal loop ever runs in a
// test. Texts are shown as plain text, whatever they contain.

#include <memory>
#include <optional>
#include <string>

class QDialog;

namespace veq {

enum class TMessageKind { mkInformation, mkWarning, mkError };
enum class TPromptAnswer { paYes, paNo, paCancel };

class IPrompter {
 public:
  virtual ~IPrompter() = default;
  // A message with an OK button.
  virtual void ShowMessage(TMessageKind kind, const std::string& title,
                           const std::string& text) = 0;
  // True when the user answers Yes.
  virtual bool AskYesNo(const std::string& title, const std::string& question) = 0;
  // A question with Yes, No and Cancel; closing the box answers Cancel.
  virtual TPromptAnswer AskYesNoCancel(const std::string& title, const std::string& question) = 0;
  // An information box with OK and Cancel; true when the user answers OK.
  virtual bool AskOkCancel(const std::string& title, const std::string& question) = 0;
  // A warning with Yes and Cancel; true when the user answers Yes.
  virtual bool AskYesCancel(const std::string& title, const std::string& question) = 0;
  // One of the program's dialogs, shown modally; true when the user accepted it.
  virtual bool ExecDialog(QDialog& dialog) = 0;
  // The text entered, nullopt when cancelled.
  virtual std::optional<std::string> InputText(const std::string& title, const std::string& prompt,
                                               const std::string& initialText) = 0;
  // `filter` as Qt's file dialogs take it ("Text files (*.txt)"); nullopt when cancelled.
  virtual std::optional<std::string> OpenFileName(const std::string& title,
                                                  const std::string& filter) = 0;
  // An executable file, starting in `folder`; nullopt when cancelled.
  virtual std::optional<std::string> OpenExecutableName(const std::string& title,
                                                        const std::string& folder) = 0;
  virtual std::optional<std::string> SaveFileName(const std::string& title,
                                                  const std::string& filter,
                                                  const std::string& suggestedName) = 0;
};
using IPrompterPtr = std::shared_ptr<IPrompter>;

// The prompter in use: Qt's dialogs unless a test installed another.
IPrompter& Prompter();
// Installs `prompter` and returns the previous one; nullptr restores Qt's dialogs.
IPrompterPtr SetPrompter(IPrompterPtr prompter);

}  // namespace veq
