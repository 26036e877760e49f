#pragma once
// The pages' questions whether their site may go on the allowlist, as the service puts them to
// every desktop program: each is a box of its own that blocks nothing, so the program goes on
// taking the service's messages while it is open, and the service closes it in every program once
// one of them answered or the question ended. No is the default button, so that an Enter meant
// for another window, as the box appears unasked, answers No; closing the box answers No.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "foundation/records/ipc_records.h"

class QMessageBox;

namespace veq {

class TAllowlistQuestions {
 public:
  // The user's answer, with the question's id and site.
  using TAnswer = std::function<void(const TConfirmAllowlist& answer)>;

  explicit TAllowlistQuestions(TAnswer answer) : FAnswer(std::move(answer)) {}
  // Closes every box.
  ~TAllowlistQuestions();
  TAllowlistQuestions(const TAllowlistQuestions&) = delete;
  TAllowlistQuestions& operator=(const TAllowlistQuestions&) = delete;

  // Shows the question; one already open under its id is not asked twice.
  void Ask(const TConfirmAllowlist& question);
  // Closes the box of the question `id` without an answer.
  void Close(std::int64_t id);
  // Closes every box: the questions belonged to a connection that is gone, and the next service
  // numbers its own from 1.
  void CloseAll();

 private:
  struct TOpen {
    TConfirmAllowlist Question;
    QPointer<QMessageBox> Box;
  };

  // The box's own answer, from its finished signal.
  void Answered(std::int64_t id, bool allow);

  TAnswer FAnswer;
  std::map<std::int64_t, TOpen> FOpen;  // by id
};

}  // namespace veq
