/*
 * Lists the programs behind the windows on an X11 display. It connects, takes the window manager's
 * client list or, failing that, the root's viewable children, then asks each window for its
 * process id and turns that into a path. A window without an id or a path is skipped, and a
 * failure before the windows are listed gives an empty result.
 */
#include "platform/window_list/window_list.h"

#include <stdlib.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <memory>

namespace veq {
namespace {

// xcb hands out replies as malloc'ed blocks, so they must go back through free, not delete.
struct TFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

// The window manager's managed windows; false without a window manager that keeps the list.
bool ClientList(xcb_ewmh_connection_t& ewmh, int screen, std::vector<xcb_window_t>& windows) {
  xcb_ewmh_get_windows_reply_t list;
  if (xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screen), &list,
                                     nullptr) == 0) {
    return false;
  }
  // Copied before the wipe, because `list.windows` points into the reply that the wipe frees.
  windows.assign(list.windows, list.windows + list.windows_len);
  xcb_ewmh_get_windows_reply_wipe(&list);
  return true;
}

// Without a window manager the top-level windows are the root's children; the mapped ones show.
std::vector<xcb_window_t> MappedRootChildren(xcb_connection_t* connection, xcb_window_t root) {
  std::vector<xcb_window_t> windows;
  const TReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
  if (!tree) return windows;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    const TReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, children[i]), nullptr));
    // A window can vanish between the tree query and this one; its reply is then null and it is
    // skipped.
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      windows.push_back(children[i]);
    }
  }
  return windows;
}

}  // namespace

std::vector<TProcessInfo> GetVisibleProcesses() {
  std::vector<TProcessInfo> processes;
  const char* display = getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return processes;
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  // xcb_connect returns an object even when it fails, and that too must be disconnected, so the
  // owner stands before the error check.
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closer(connection,
                                                                              xcb_disconnect);
  if (xcb_connection_has_error(connection) != 0) return processes;
  xcb_ewmh_connection_t ewmh;
  if (xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr) == 0) {
    return processes;
  }
  std::vector<xcb_window_t> windows;
  // The number indexes `ewmh.screens` below, so one out of range falls back to the first screen.
  if (screen < 0 || screen >= ewmh.nb_screens) screen = 0;
  if (!ClientList(ewmh, screen, windows)) {
    windows = MappedRootChildren(connection, ewmh.screens[screen]->root);
  }
  for (const xcb_window_t window : windows) {
    std::uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, window), &pid, nullptr) == 0) {
      continue;
    }
    TProcessInfo info;
    info.filePath = TProcessUtils::GetPathFromPID(pid);
    if (!info.filePath.empty()) processes.push_back(std::move(info));
  }
  // Frees what the atom setup allocated; the connection itself is closed by `closer`.
  xcb_ewmh_connection_wipe(&ewmh);
  return processes;
}

}  // namespace veq
