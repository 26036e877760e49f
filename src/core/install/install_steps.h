#pragma once
// The install and uninstall steps behind VEQ_Install and VEQ_Uninstall. Each runs through
// RunInstallStep: a failing step is written to install.log and the next one still runs, and
// nothing raised reaches the caller.

#include <functional>
#include <string_view>

namespace veq {

using TInstallStep = std::function<void()>;

// False when the step failed.
bool RunInstallStep(std::string_view stepName, const TInstallStep& step);

// "Migrate" (with the data folder's modes set again), "Driver" (with the self host's hosts
// line), "Export certificates" (with HTTPS filtering on in the settings, also the roots whose
// files exist into the system store and the browsers' databases).
void RunInstallSteps();
// "Remove driver" (with the hosts line), "Remove tasks", "Remove certificates" (from the system
// store, the stores its hooks feed, the browsers' policies and databases; it fails naming each
// place every user trusts where a root still is, and logs what stays in a user's own database),
// "Remove firewall rules", "Delete service", "Uninstall Ghost", "Remove autostart entry",
// "Delete keys". Each step's name, and each place the certificates' removal goes to, is printed
// on the standard output as it starts. False when a step failed.
bool RunUninstallSteps();

}  // namespace veq
