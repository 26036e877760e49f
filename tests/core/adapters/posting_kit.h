#pragma once
// The kit table for tests of the HTTP and filter adapters: the adapter kit of the connection
// tests with every posted object recorded as it was at the post (type and its three streams),
// so objects freed after their post can still be checked.

#include <mutex>
#include <string>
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
    }
    TKitFunctions functions = TKitTable::Functions();
    functions.pfc_postObject = &Record;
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

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<PostedCopy>& Posts() {
    static std::vector<PostedCopy> posts;
    return posts;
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
