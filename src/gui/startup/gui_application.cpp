#include "gui/startup/gui_application.h"

#include "foundation/diagnostics/sentry.h"

namespace veq {

bool TGuiApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    TSentry::CaptureException(std::current_exception(), false);
    return false;
  }
}

}  // namespace veq
