#pragma once
// The one process-wide table of the kit's functions. The core binds it to the two kit libraries
// it opens at run time; tests bind it to the linked object model and rule list
// (kit/linked/linked_kit.h). Code above the kit calls the kit only through this table, so a
// process never holds two object models. Binding and unbinding happen while no kit thread runs;
// the entries are plain reads afterwards.

#include <string>

#include "kit/abi/veqkit.h"

// The functions each library provides, by name.
#define VEQ_KIT_NETFILTER_FUNCTIONS(X) \
  X(pfc_init)                          \
  X(pfc_free)                          \
  X(pfc_getNFEventHandler)             \
  X(pfc_setExceptionsTimeout)          \
  X(pfc_deleteExceptions)              \
  X(pfc_deleteUserExceptions)          \
  X(pfc_setRootSSLCertImportFlags)     \
  X(pfc_setRootSSLCertSubject)         \
  X(pfc_waitForImportCompletion)       \
  X(pfc_addFilter)                     \
  X(pfc_postObject)                    \
  X(pfc_canDisableFiltering)           \
  X(pfc_setStreamState)                \
  X(pfc_unzipStream)                   \
  X(PFObject_create)                   \
  X(PFObject_addRef)                   \
  X(PFObject_release)                  \
  X(PFObject_free)                     \
  X(PFObject_getType)                  \
  X(PFObject_getStream)                \
  X(PFObject_clone)                    \
  X(PFStream_size)                     \
  X(PFStream_seek)                     \
  X(PFStream_read)                     \
  X(PFStream_write)                    \
  X(PFStream_reset)                    \
  X(PFStream_setEndOfStream)
#define VEQ_KIT_NETWORK_FUNCTIONS(X) \
  X(nf_adjustProcessPriviledges)     \
  X(nf_registerDriver)               \
  X(nf_unRegisterDriver)             \
  X(nf_setOptions)                   \
  X(nf_init)                         \
  X(nf_free)                         \
  X(nf_deleteRules)                  \
  X(nf_addRuleEx)                    \
  X(nf_setTCPTimeout)                \
  X(nf_tcpPostSend)                  \
  X(nf_tcpPostReceive)               \
  X(nf_tcpSetConnectionState)        \
  X(nf_tcpDisableFiltering)          \
  X(nf_tcpClose)                     \
  X(nf_udpPostSend)                  \
  X(nf_udpPostReceive)               \
  X(nf_udpSetConnectionState)        \
  X(nf_getProcessNameW)              \
  X(nf_getTcpEndpoints)              \
  X(nf_setHostOverride)              \
  X(nf_getTcpUpstreamUser)

namespace veq {

struct TKitFunctions {
#define VEQ_KIT_FIELD(name) decltype(&::name) name = nullptr;
  VEQ_KIT_NETFILTER_FUNCTIONS(VEQ_KIT_FIELD)
  VEQ_KIT_NETWORK_FUNCTIONS(VEQ_KIT_FIELD)
#undef VEQ_KIT_FIELD
};

class TKitTable {
 public:
  // The bound entries; an unbound entry is null.
  static const TKitFunctions& Functions() noexcept;

  // Opens folder + VEQ_NETWORK_LIBRARY_NAME (folder ends with "/") with RTLD_NOW and binds its
  // functions by name; a library already open is reused. Answers "" or dlerror()'s text, and
  // leaves that library's entries null on failure.
  static std::string LoadNetworkLibrary(const std::string& folder);
  // The same for VEQ_NETFILTER_LIBRARY_NAME.
  static std::string LoadNetFilterLibrary(const std::string& folder);
  // Clear the library's entries and close it when this table opened it.
  static void UnloadNetworkLibrary();
  static void UnloadNetFilterLibrary();

  // Sets the entries of each library to the given functions (the linked kit of tests).
  static void BindNetwork(const TKitFunctions& functions);
  static void BindNetFilter(const TKitFunctions& functions);
};

}  // namespace veq
