#pragma once
// The program's side of the protocol layer for adapter tests: a 16-entry table that hands the
// connection and data events to one adapter, as the core's callbacks will (a whole object the
// adapter does not take is posted as it came), and records the bytes the layer posts to each
// side. One per process, as the layer is.

#include <map>
#include <mutex>
#include <string>

#include "core/connections/nfsdk_adapter.h"
#include "kit/abi/veqkit.h"

namespace veq::test {

struct ForwardedBytes {
  std::string ToServer;
  std::string ToClient;
};

class ForwardingProgram {
 public:
  static PFEvents* Events();
  // The adapter the events go to; null stops forwarding. Forgets the recorded bytes.
  static void Attach(TNFSDKAdapter* adapter);
  static ForwardedBytes Posted(ENDPOINT_ID id);

 private:
  struct Routines;
  static std::mutex lock_;
  static TNFSDKAdapter* adapter_;
  static std::map<ENDPOINT_ID, ForwardedBytes> posted_;
};

}  // namespace veq::test
