#pragma once
// The name -> bytes table that the build generates from files under resources/
// (resources/embed_resources.cmake). Read it through foundation/files/resources.h.

#include <cstddef>

namespace veq {

struct TResourceEntry {
  const char* Name;
  const unsigned char* Data;
  std::size_t Size;
};

struct TResourceTable {
  const TResourceEntry* Entries;
  std::size_t Count;
};

// The table built into the program (resources/CMakeLists.txt).
const TResourceTable& BuiltinResources();

}  // namespace veq
