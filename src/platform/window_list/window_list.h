#pragma once
// The programs that own the desktop's top-level windows, for the desktop program's picker of
// running applications. On X11 these are the window manager's client list (or, without a
// window manager, the root's mapped children) with their _NET_WM_PID; elsewhere, for example on
// Wayland, the list is empty.

#include <vector>

#include "foundation/system/process_utils.h"

namespace veq {

// One entry per window whose process path could be read, in the window system's order.
std::vector<TProcessInfo> GetVisibleProcesses();

}  // namespace veq
