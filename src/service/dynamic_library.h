#pragma once
// One shared library opened by absolute path, unloaded when the object goes.

#include <string>

namespace veq {

class TDynamicLibrary {
 public:
  TDynamicLibrary() = default;
  ~TDynamicLibrary() { UnloadLibrary(); }
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // True when the library was loaded; LastError() then tells why not.
  bool LoadLibrary(const std::string& path);
  // The export's address; nullptr without a library or when the export is missing.
  void* GetSymbol(const std::string& name) const;
  void UnloadLibrary();
  const std::string& LastError() const { return FLastError; }

 private:
  void* FLibraryHandle = nullptr;
  std::string FLastError;
};

}  // namespace veq
