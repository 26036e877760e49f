#pragma once
// TessalineGUI's main routine: paths, data module and crash reporting, the one-shot switches,
// the single-instance check, the service check, then the windows and the event loop.

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace veq {

class T_;

// Set when the program was started with exactly "/first"; the welcome wizard clears it.
extern bool FirstRun;

// Makes one window or data module of the program; none is shown by its maker.
using TWindowFactory = std::function<std::unique_ptr<QObject>(T_& module)>;

// The program's windows in their order of creation: main window, filter log, HTTPS exclusions,
// timers module, HTTPS consent, add-filter dialog, welcome wizard, application picker, settings.
std::vector<TWindowFactory> WindowFactories();

// Runs the program; the result is the process's exit code.
int RunTessalineGUI(int argc, char** argv);

}  // namespace veq
