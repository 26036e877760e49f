/*
 * Keeps what it is asked in one group of fields and takes its replies from another, so a test sets
 * the replies first, triggers the prompt and then reads the lists. Nothing here blocks or opens a
 * window. With the defaults, questions are declined and the text and file prompts return an empty
 * optional.
 */
#pragma once
// A prompter that records what the program shows and answers at once, for desktop tests.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "gui/seams/prompter.h"

namespace veq::test {

class FakePrompter : public IPrompter {
 public:
  struct Message {
    TMessageKind kind;
    std::string title;
    std::string text;
  };

  void ShowMessage(TMessageKind kind, const std::string& title, const std::string& text) override {
    messages.push_back({kind, title, text});
  }
  // The title is dropped and the question kept. The OK/Cancel and Yes/Cancel variants share this
  // reply and the same list, so the kind of prompt cannot be told afterwards.
  bool AskYesNo(const std::string&, const std::string& question) override {
    questions.push_back(question);
    return yes;
  }
  TPromptAnswer AskYesNoCancel(const std::string&, const std::string& question) override {
    questions.push_back(question);
    return answer;
  }
  bool AskOkCancel(const std::string&, const std::string& question) override {
    questions.push_back(question);
    return yes;
  }
  bool AskYesCancel(const std::string&, const std::string& question) override {
    questions.push_back(question);
    return yes;
  }
  // The dialog is not run, so its fields keep whatever the caller put there; the stored pointer is
  // good only while that dialog lives.
  bool ExecDialog(QDialog& dialog) override {
    dialogs.push_back(&dialog);
    return accept;
  }
  std::optional<std::string> InputText(const std::string&, const std::string&,
                                       const std::string&) override {
    return input;
  }
  std::optional<std::string> OpenFileName(const std::string&, const std::string&) override {
    return fileName;
  }
  std::optional<std::string> OpenExecutableName(const std::string&,
                                                const std::string& folder) override {
    folders.push_back(folder);
    return fileName;
  }
  std::optional<std::string> SaveFileName(const std::string&, const std::string&,
                                          const std::string&) override {
    return fileName;
  }

  // What was shown.
  std::vector<Message> messages;
  std::vector<std::string> questions;
  std::vector<std::string> folders;  // where file prompts started
  std::vector<QDialog*> dialogs;     // the dialogs shown
  // The answers.
  bool yes = false;
  bool accept = false;  // the dialogs' answer
  TPromptAnswer answer = TPromptAnswer::paCancel;
  std::optional<std::string> input;
  // Shared by the open, executable and save prompts.
  std::optional<std::string> fileName;
};

}  // namespace veq::test
