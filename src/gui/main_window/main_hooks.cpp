/*
 * Keeps the single hook table, made empty on first use.
 */
#include "gui/main_window/main_hooks.h"

namespace veq {

TMainWindowHooks& MainWindowHooks() {
  static TMainWindowHooks hooks;
  return hooks;
}

}  // namespace veq
