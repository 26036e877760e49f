#include "kit/kit_table.h"

#include <dlfcn.h>

#include <mutex>

namespace veq {
namespace {

TKitFunctions gFunctions;
std::mutex gLock;  // binding and unbinding
void* gNetworkHandle = nullptr;
void* gNetFilterHandle = nullptr;

std::string DlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic-loader error";
}

void ClearNetwork() {
#define VEQ_KIT_CLEAR(name) gFunctions.name = nullptr;
  VEQ_KIT_NETWORK_FUNCTIONS(VEQ_KIT_CLEAR)
}

void ClearNetFilter(){VEQ_KIT_NETFILTER_FUNCTIONS(VEQ_KIT_CLEAR)
#undef VEQ_KIT_CLEAR
}

// Opens the library unless it is open; on a failure closes what it opened.
std::string Open(const std::string& path, void*& handle) {
  if (handle != nullptr) return {};
  dlerror();
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle != nullptr ? std::string() : DlError();
}

void Close(void*& handle) {
  if (handle != nullptr) dlclose(handle);
  handle = nullptr;
}

#define VEQ_KIT_BIND(name)                                                             \
  gFunctions.name = reinterpret_cast<decltype(gFunctions.name)>(dlsym(handle, #name)); \
  if (gFunctions.name == nullptr) return DlError();

std::string BindNetworkSymbols(void* handle) {
  VEQ_KIT_NETWORK_FUNCTIONS(VEQ_KIT_BIND)
  return {};
}

std::string BindNetFilterSymbols(void* handle) {
  VEQ_KIT_NETFILTER_FUNCTIONS(VEQ_KIT_BIND)
  return {};
}
#undef VEQ_KIT_BIND

}  // namespace

const TKitFunctions& TKitTable::Functions() noexcept { return gFunctions; }

std::string TKitTable::LoadNetworkLibrary(const std::string& folder) {
  std::lock_guard guard(gLock);
  std::string error = Open(folder + VEQ_NETWORK_LIBRARY_NAME, gNetworkHandle);
  if (error.empty()) error = BindNetworkSymbols(gNetworkHandle);
  if (!error.empty()) {
    ClearNetwork();
    Close(gNetworkHandle);
  }
  return error;
}

std::string TKitTable::LoadNetFilterLibrary(const std::string& folder) {
  std::lock_guard guard(gLock);
  std::string error = Open(folder + VEQ_NETFILTER_LIBRARY_NAME, gNetFilterHandle);
  if (error.empty()) error = BindNetFilterSymbols(gNetFilterHandle);
  if (!error.empty()) {
    ClearNetFilter();
    Close(gNetFilterHandle);
  }
  return error;
}

void TKitTable::UnloadNetworkLibrary() {
  std::lock_guard guard(gLock);
  ClearNetwork();
  Close(gNetworkHandle);
}

void TKitTable::UnloadNetFilterLibrary() {
  std::lock_guard guard(gLock);
  ClearNetFilter();
  Close(gNetFilterHandle);
}

void TKitTable::BindNetwork(const TKitFunctions& functions) {
  std::lock_guard guard(gLock);
  Close(gNetworkHandle);
#define VEQ_KIT_COPY(name) gFunctions.name = functions.name;
  VEQ_KIT_NETWORK_FUNCTIONS(VEQ_KIT_COPY)
}

void TKitTable::BindNetFilter(const TKitFunctions& functions) {
  std::lock_guard guard(gLock);
  Close(gNetFilterHandle);
  VEQ_KIT_NETFILTER_FUNCTIONS(VEQ_KIT_COPY)
#undef VEQ_KIT_COPY
}

}  // namespace veq
