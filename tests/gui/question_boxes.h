#pragma once
// The pages' allowlist questions a desktop program shows now, found as a person finds them: the
// visible top-level boxes of that name. Boxes already closed (deleted later) are gone first.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <vector>

namespace veq::test {

inline std::vector<QMessageBox*> AllowlistQuestionBoxes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::vector<QMessageBox*> boxes;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->objectName() == "AllowlistQuestion" && box->isVisible()) {
      boxes.push_back(box);
    }
  }
  return boxes;
}

}  // namespace veq::test
