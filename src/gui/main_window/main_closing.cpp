// How the main window hides, quits and ends with the session, and the events it watches: the
// title bar's drag and menu, the HTTPS hint's balloon and the hints the user switched off.
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QToolTip>
#include <QWindow>

#include "foundation/settings/reg_utils.h"
#include "gui/controls/image.h"
#include "gui/data_module.h"
#include "gui/localization/localization.h"
#include "gui/main_window/main_form.h"
#include "gui/promotions/promo_popup.h"
#include "gui/seams/prompter.h"
#include "gui/service/service_utils.h"
#include "gui/timers/module_timers.h"

namespace veq {
namespace {

constexpr int kHttpsBalloonMs = 5000;

}  // namespace

// Decides between ending and hiding. A session end, an already hidden window or a quit in progress
// accepts the event and ends the program; otherwise the event is refused and the window goes to
// the tray.
void TForm3::closeEvent(QCloseEvent* event) {
  if (SessionEnding || isHidden() || FQuitting) {
    event->accept();
    EndProgram();
    return;
  }
  event->ignore();
  hide();
  // The hint appears once: the mark is stored along with the first balloon. While notifications
  // are off nothing is stored, so the hint is still due after they are turned on.
  if (FRegUtils && FRegUtils->getRegSetting("minimizeNotify").empty() &&
      FModule.Settings.GetShowNotifications()) {
    FRegUtils->setRegSetting("minimizeNotify", "true");
    ShowBalloon("Tessaline",
                LocalizedText("TForm3.IDS_20", "Click the tray icon to restore the window."));
  }
}

// The flag comes first so that a close event arriving from here on is accepted instead of hiding
// the window. "Quit" must be sent before the client is deactivated, and OnQuit runs last.
void TForm3::EndProgram() {
  FQuitting = true;
  FModule.IPCClient.SendCommand("Quit");
  FModule.IPCClient.SetActive(false);
  if (FModule.OnQuit) FModule.OnQuit();
}

void TForm3::SessionEnd() {
  // The session ends whether the window is shown or not: no question.
  SessionEnding = true;
  if (isHidden()) return EndProgram();
  // Reaches EndProgram through closeEvent, which sees SessionEnding and does not hide the window.
  close();
}

// Cancel changes nothing, Yes ends only this program, and No stops the service as well.
void TForm3::QuitIntent() {
  const TPromptAnswer answer = Prompter().AskYesNoCancel(
      "Tessaline",
      LocalizedText("TForm3.IDS_48",
                    "You are about to quit Tessaline. Do you want to let the service run in the "
                    "background to keep the filters and program up-to-date?"));
  if (answer == TPromptAnswer::paCancel) return;
  // Off first, so that it cannot start the service again.
  if (TModuleTimers* timers = TModuleTimers::Instance()) timers->ServiceKeepAlive.stop();
  if (answer == TPromptAnswer::paNo) {
    TServiceUtils::StopVEQService();
    // A service that would not stop stops itself on this.
    FModule.IPCClient.SendCommand("QuitForce");
  }
  EndProgram();
}

// Returning true consumes the event. With hints switched off, this swallows the tool tips of every
// object the filter is installed on.
bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip && !FModule.Settings.GetShowHints()) return true;
  if (watched == titleBarPanel && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Hands the drag to the window system, which moves the window from here on.
    if (QWindow* window = windowHandle()) window->startSystemMove();
    return true;
  }
  if (watched == lblTitleApp && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    mainMenu->popup(lblTitleApp->mapToGlobal(lblTitleApp->rect().bottomLeft()));
    return true;
  }
  // Reacts to the pointer entering rather than to a tool tip event, so the hints setting tested
  // above does not suppress this balloon.
  if (watched == fixHTTPSImage && event->type() == QEvent::Enter) {
    const std::string text =
        LocalizedText("TfHttpsAgree.IDS_1",
                      "Block more Ads by filtering encrypted (https://) connections.") +
        "\r\n" +
        LocalizedText("TfHttpsAgree.IDS_2",
                      "Filtering HTTPS connections requires installing a root certificate.") +
        "\r\n" + LocalizedText("TfHttpsAgree.IDS_3", "Learn more") + "...";
    QToolTip::showText(fixHTTPSImage->mapToGlobal(fixHTTPSImage->rect().bottomLeft()),
                       QString::fromStdString(text), fixHTTPSImage, {}, kHttpsBalloonMs);
  }
  // Not consumed, so the panel still handles its own resize.
  if (watched == titleBarPanel && event->type() == QEvent::Resize) LayoutTitleBar();
  if (FPromoPopup != nullptr && watched == FPromoPopup.get() && event->type() == QEvent::Close) {
    PromoPopupOpen = false;
    // The popup is still handling its Close event, so it must not be deleted on the spot.
    // Releasing it first leaves FPromoPopup empty, and deleteLater destroys the popup once control
    // is back in the event loop.
    FPromoPopup.release()->deleteLater();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace veq
