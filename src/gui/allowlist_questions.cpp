/*
 * Puts each question in a non-modal message box and hands the user's choice to a callback. FOpen,
 * keyed by question id, decides what is still open: Ask adds an entry, while Answered and Close
 * erase it before the callback runs or the box is deleted, so a later signal for that id finds
 * nothing and is ignored.
 */
#include "gui/allowlist_questions.h"

#include <QMessageBox>

#include "gui/localization/localization.h"
#include "gui/text_format.h"
#include "gui/veq_helper.h"

namespace veq {

TAllowlistQuestions::~TAllowlistQuestions() {
  for (auto& [id, open] : FOpen) delete open.Box.data();
}

void TAllowlistQuestions::Ask(const TConfirmAllowlist& question) {
  if (FOpen.contains(question.id)) return;
  auto* box = new QMessageBox(
      QMessageBox::Warning, "Tessaline",
      ToQString(FormatText(LocalizedText("TForm3.ConfirmAllowlist",
                                         "A page of %s asks to switch filtering off on its site. "
                                         "Add %s to the allowlist?"),
                           {question.domain, question.domain})),
      QMessageBox::Yes | QMessageBox::No);
  box->setObjectName("AllowlistQuestion");
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  box->setModal(false);
  // Copied because the lambda runs after Ask has returned, when the referenced question may be
  // gone.
  const std::int64_t id = question.id;
  QObject::connect(box, &QMessageBox::finished, box,
                   [this, id](int result) { Answered(id, result == QMessageBox::Yes); });
  FOpen[id] = {question, box};
  box->show();
  box->raise();
}

void TAllowlistQuestions::Answered(std::int64_t id, bool allow) {
  const auto found = FOpen.find(id);
  if (found == FOpen.end()) return;
  TConfirmAllowlist answer = found->second.Question;
  answer.allow = allow;
  // Inside the box's own signal: it goes once the signal has returned.
  if (found->second.Box != nullptr) found->second.Box->deleteLater();
  FOpen.erase(found);
  // Comes last, on a copy of the question, so the callback may itself call Ask or Close.
  FAnswer(answer);
}

void TAllowlistQuestions::Close(std::int64_t id) {
  const auto found = FOpen.find(id);
  if (found == FOpen.end()) return;
  const QPointer<QMessageBox> box = found->second.Box;
  FOpen.erase(found);
  delete box.data();
}

// Close erases the entry, so each round starts again from begin() and the loop ends.
void TAllowlistQuestions::CloseAll() {
  while (!FOpen.empty()) Close(FOpen.begin()->first);
}

}  // namespace veq
