#pragma once
// The data that travels inside the desktop program only (resources/CMakeLists.txt): the icon
// font "awFont".

#include "foundation/files/resource_table.h"

namespace veq {

const TResourceTable& GuiResources();

}  // namespace veq
