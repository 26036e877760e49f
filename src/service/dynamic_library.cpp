#include "service/dynamic_library.h"

#include <dlfcn.h>

namespace veq {

bool TDynamicLibrary::LoadLibrary(const std::string& path) {
  UnloadLibrary();
  FLibraryHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (FLibraryHandle == nullptr) {
    const char* error = dlerror();
    FLastError = error != nullptr ? error : "cannot load " + path;
  }
  return FLibraryHandle != nullptr;
}

void* TDynamicLibrary::GetSymbol(const std::string& name) const {
  return FLibraryHandle != nullptr ? dlsym(FLibraryHandle, name.c_str()) : nullptr;
}

void TDynamicLibrary::UnloadLibrary() {
  if (FLibraryHandle != nullptr) dlclose(FLibraryHandle);
  FLibraryHandle = nullptr;
}

}  // namespace veq
