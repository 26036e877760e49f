#pragma once
// The fallback updater beside the manifest-driven one: reads the desktop manifest
// "/veq_gui.json" and, when it offers a newer version, either asks the user (the periodic
// check) whether to run the elevated "/update", or (that "/UPDATE" run, as root) installs the
// manifest's files in order. Installing needs root, so the periodic check always asks. Each file
// is a signed package, verified before it is installed; its name comes from the address only in
// a safe form.

#include <string>

namespace veq {

class TGUIUpdaterFallback {
 public:
  // Starts the check on a thread of its own, with `shouldDownload` for the periodic check; with
  // `wait`, returns when it has ended. The question is asked on the main thread, so a periodic
  // check must not be waited for there.
  static void CheckForUpdate(bool shouldDownload, bool wait = false);
};

}  // namespace veq
