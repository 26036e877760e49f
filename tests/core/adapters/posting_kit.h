#pragma once
// The kit table for tests of the HTTP and filter adapters: the adapter kit of the connection
// tests with every posted object recorded as it was at the post (type and its three streams),
// so objects freed after their post can still be checked, and each HTTP/2 stream's hold.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kit/abi/veqkit.h"
#include "kit/kit_table.h"
#include "tests/core/connections/adapter_kit.h"
#include "tests/http/kit_objects.h"

namespace veq::test {

struct PostedCopy {
  ENDPOINT_ID Id = 0;
  PFObject* Object = nullptr;  // only for identity; it may be gone
  int Type = 0;
  std::string Status;
  std::string Headers;
  std::string Body;
};

class PostingKit : public AdapterKit {
 public:
  PostingKit() {
    {
      std::lock_guard guard(Lock());
      Posts().clear();
      Holds().clear();
    }
    TKitFunctions functions = TKitTable::Functions();
    functions.pfc_postObject = &Record;
    functions.pfc_setStreamState = &RecordHold;
    TKitTable::BindNetFilter(functions);
  }

  std::vector<PostedCopy> Posted() const {
    std::lock_guard guard(Lock());
    return Posts();
  }
  void Forget() {
    std::lock_guard guard(Lock());
    Posts().clear();
  }
  // Whether the stream of the connection is held back now, and how many times it was.
  bool Held(ENDPOINT_ID id, std::int32_t streamId) const {
    std::lock_guard guard(Lock());
    return Holds()[{id, streamId}].held;
  }
  int TimesHeld(ENDPOINT_ID id, std::int32_t streamId) const {
    std::lock_guard guard(Lock());
    return Holds()[{id, streamId}].times;
  }
  // Whether the stream's answer was ended.
  bool Ended(ENDPOINT_ID id, std::int32_t streamId) const {
    std::lock_guard guard(Lock());
    return Holds()[{id, streamId}].ended;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<PostedCopy>& Posts() {
    static std::vector<PostedCopy> posts;
    return posts;
  }
  struct THold {
    bool held = false;
    int times = 0;
    bool ended = false;
  };
  static std::map<std::pair<ENDPOINT_ID, std::int32_t>, THold>& Holds() {
    static std::map<std::pair<ENDPOINT_ID, std::int32_t>, THold> holds;
    return holds;
  }
  static bool RecordHold(ENDPOINT_ID id, std::int32_t streamId, std::int32_t state) {
    std::lock_guard guard(Lock());
    THold& hold = Holds()[{id, streamId}];
    if (state == PF_STREAM_END) {
      hold.ended = true;
      return true;
    }
    hold.times += state == PF_STREAM_HOLD && !hold.held ? 1 : 0;
    hold.held = state == PF_STREAM_HOLD;
    return true;
  }
  static bool Record(ENDPOINT_ID id, PFObject* object) {
    PostedCopy copy{id,
                    object,
                    PFObject_getType(object),
                    ReadStream(object, PF_HTTP_STREAM_STATUS),
                    ReadStream(object, PF_HTTP_STREAM_HEADERS),
                    ReadStream(object, PF_HTTP_STREAM_BODY)};
    std::lock_guard guard(Lock());
    Posts().push_back(std::move(copy));
    return true;
  }
};

}  // namespace veq::test
