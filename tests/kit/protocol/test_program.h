#pragma once
// The program's side of the protocol layer for tests: a 16-entry table whose tcpConnected
// attaches the filters the test names, whose dataPartAvailable records each object (type and
// stream 0) and answers the verdict the test set for its type, and whose post entries either
// record the bytes (byte-array tests) or hand them to the connection layer and then disable
// filtering where the layer allows it (end-to-end tests), as the core's callbacks do. One per
// process, as the layer is.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kit/abi/veqkit.h"

namespace veq::test {

struct RaisedPart {
  ENDPOINT_ID Id = 0;
  int Type = 0;
  std::string Host;  // stream 0
};

// What the layer posted for one connection (Record transport).
struct PostedBytes {
  std::string ToServer;
  std::string ToClient;
  bool ServerEnded = false;
  bool ClientEnded = false;
  std::vector<int> States;  // tcpSetConnectionState calls, in order
};

class TestProgram {
 public:
  enum class Transport { Record, Network };

  static TestProgram& Instance();
  PFEvents* Events();

  // Forgets everything; filters TLS, HTTP, HTTP/2 and proxy; every verdict 1.
  void Reset(Transport transport);
  void SetFilters(std::vector<int> types);
  void SetVerdict(int type, int verdict);

  std::vector<RaisedPart> Parts() const;
  std::vector<RaisedPart> PartsOf(int type) const;
  PostedBytes Posted(ENDPOINT_ID id) const;
  // Program events (not posts) the layer raised since the reset.
  int EventCount() const;

 private:
  friend struct ProgramRoutines;

  mutable std::mutex lock_;
  Transport transport_ = Transport::Record;
  std::vector<int> filters_;
  std::map<int, int> verdicts_;
  std::vector<RaisedPart> parts_;
  std::map<ENDPOINT_ID, PostedBytes> posted_;
  int events_ = 0;
};

}  // namespace veq::test
