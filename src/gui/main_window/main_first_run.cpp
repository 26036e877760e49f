// The main window's first-run step, after the installer started the program with "/first".
#include "foundation/exceptions.h"
#include "foundation/files/file_utils.h"
#include "foundation/settings/reg_utils.h"
#include "gui/data_module.h"
#include "gui/effects/form_blur.h"
#include "gui/main_window/main_form.h"
#include "gui/main_window/main_hooks.h"

namespace veq {

void TForm3::WMShowMyOtherForm(const std::string& firstArgument) {
  if (firstArgument != "/first") return;
  setEnabled(false);
  try {
    // The update detector must not count this installation as an update.
    if (FRegUtils) FRegUtils->setRegSetting("ver", TFileUtils::GetBuildInfoAsString());
    BlurForm(this);
    if (!MainWindowHooks().ShowSplash) throw CustomVeqException("No first-run splash");
    MainWindowHooks().ShowSplash(*this);
    Track("program", "install");
    QTimer::singleShot(FOptions.BlockingStartedDelay, this, [this] {
      if (FModule.Counters().requestsBlocked > 0) Track("page", "blockingStarted");
    });
  } catch (const std::exception&) {
    RemoveFormBlur();
    setEnabled(true);
  }
}

}  // namespace veq
