#pragma once
// The program's side of the protocol layer for tests: a 16-entry table whose tcpConnected
// attaches the filters the test names, whose dataPartAvailable records each object (type and
// stream 0) and answers the verdict the test set for its type, and whose post entries either
// record the bytes (byte-array tests) or hand them to the connection layer and then disable
// filtering where the layer allows it (end-to-end tests), as the core's callbacks do. One per
// process, as the layer is.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
  // Both transports: how many bytes went to the application, and when the first did.
  std::size_t ClientBytes = 0;
  std::chrono::steady_clock::time_point FirstToClient;
};

// An HTTP object the layer raised, as it was when raised.
struct RaisedObject {
  ENDPOINT_ID Id = 0;
  int Type = 0;
  bool Whole = false;
  std::string Status;
  std::string Headers;
  std::string Body;
  std::chrono::steady_clock::time_point At;
};

// What the program does with HTTP objects, after the core's adapter: by the verdict it answers a
// part with (the current one for a whole object), 4 posts the block response (HTTP/2: on the
// object's stream), 5 appends kEdit to the body and posts the object, 7 appends kEdit to each
// piece and posts the first; the whole object that ends a stream gets kEdit and is left for the
// layer to send; any other whole object is posted unchanged.
inline constexpr const char* kEdit = "!";
inline constexpr const char* kBlockStatus = "HTTP/1.1 403 Forbidden\r\n";
inline constexpr const char* kBlockHeaders = "Content-Type: text/plain\r\n\r\n";
inline constexpr const char* kBlockHeaders2 = ":status: 500\r\ncontent-type: text/plain\r\n";
inline constexpr const char* kBlockBody = "blocked";

class TestProgram {
 public:
  enum class Transport { Record, Network };

  static TestProgram& Instance();
  PFEvents* Events();

  // Forgets everything; filters TLS, HTTP, HTTP/2 and proxy; every verdict 1.
  void Reset(Transport transport);
  void SetFilters(std::vector<int> types);
  void SetVerdict(int type, int verdict);
  // Verdicts for the type's parts in turn; the last one stays.
  void SetVerdicts(int type, std::vector<int> verdicts);
  // Objects of the type whose header block contains the text get this verdict instead.
  void SetVerdictWhere(int type, std::string text, int verdict);
  // Gets each HTTP object as it is recorded, with the verdict answered (the event printer prints
  // them).
  void SetObjectSink(std::function<void(const RaisedObject& object, int verdict)> sink);

  std::vector<RaisedPart> Parts() const;
  std::vector<RaisedPart> PartsOf(int type) const;
  std::vector<RaisedObject> Objects(int type) const;
  PostedBytes Posted(ENDPOINT_ID id) const;
  // Posted(id).ClientBytes without the copy of the bytes.
  std::size_t ClientBytes(ENDPOINT_ID id) const;
  // Program events (not posts) the layer raised since the reset.
  int EventCount() const;
  // Waits until the condition is true (checked after each event and post); false after a generous
  // guard time, which is a fault, not a timing.
  bool WaitFor(const std::function<bool()>& condition) const;

 private:
  friend struct ProgramRoutines;
  // The verdict for an object just recorded; under the lock.
  int VerdictFor(const RaisedObject& object);

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::uint64_t changes_ = 0;  // events and posts so far, for WaitFor
  Transport transport_ = Transport::Record;
  std::vector<int> filters_;
  std::map<int, std::vector<int>> verdicts_;
  std::map<int, std::pair<std::string, int>> verdictsWhere_;
  std::function<void(const RaisedObject&, int)> objectSink_;
  std::vector<RaisedPart> parts_;
  std::vector<RaisedObject> objects_;
  std::map<std::pair<ENDPOINT_ID, int>, bool> streaming_;
  std::map<ENDPOINT_ID, PostedBytes> posted_;
  int events_ = 0;
};

}  // namespace veq::test
