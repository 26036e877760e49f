#pragma once
// The desktop program's application object: an exception that escapes an event handler is sent
// as a crash report marked as not handled, and the program carries on.

#include <QApplication>

namespace veq {

class TGuiApplication : public QApplication {
 public:
  TGuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace veq
