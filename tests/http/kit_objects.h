#pragma once
// Kit objects for tests of the HTTP layer: the kit table bound to the linked object model, with
// the post call recorded and, when a test asks, an unzip that answers true and changes nothing;
// objects built from their three streams; messages made from such objects; gzip'd bodies.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/messages/http_message.h"
#include "http/messages/pf_object_wrapper.h"
#include "kit/abi/veqkit.h"
#include "kit/kit_table.h"
#include "kit/linked/linked_kit.h"
#include "tests/support/compress.h"

namespace veq::test {

struct PostedObject {
  ENDPOINT_ID id;
  PFObject* object;
};

inline std::vector<PostedObject>& PostedObjects() {
  static std::vector<PostedObject> posted;
  return posted;
}

inline bool RecordPost(ENDPOINT_ID id, PFObject* object) {
  PostedObjects().push_back({id, object});
  return true;
}

inline bool UnzipSameSize(PFObject*, int32_t) { return true; }

// Binds the table for the life of a test and restores the plain linked kit after it.
class RecordingKit {
 public:
  explicit RecordingKit(bool unzipSameSize = false) {
    PostedObjects().clear();
    BindLinkedKit();
    TKitFunctions functions = TKitTable::Functions();
    functions.pfc_postObject = &RecordPost;
    if (unzipSameSize) functions.pfc_unzipStream = &UnzipSameSize;
    TKitTable::BindNetFilter(functions);
  }
  ~RecordingKit() { BindLinkedKit(); }
  RecordingKit(const RecordingKit&) = delete;
  RecordingKit& operator=(const RecordingKit&) = delete;
};

// The text gzip-compressed, as a byte string.
inline std::string Gzip(const std::string& text) {
  const std::vector<std::uint8_t> bytes = Compress(text, TCoding::Gzip);
  return {bytes.begin(), bytes.end()};
}

// Appends the stream's bytes to `out`, or "<none>" when the object has no such stream.
inline void AppendStream(PFObject* object, int index, std::string& out) {
  PFStream* stream = PFObject_getStream(object, index);
  if (stream == nullptr) {
    out += "<none>";
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + PFStream_size(stream));
  PFStream_seek(stream, 0, PF_SEEK_BEGIN);
  PFStream_read(stream, out.data() + start, static_cast<std::uint32_t>(out.size() - start));
}

inline std::string ReadStream(PFObject* object, int index) {
  std::string bytes;
  AppendStream(object, index, bytes);
  return bytes;
}

inline void WriteStream(PFObject* object, int index, std::string_view bytes) {
  PFStream* stream = PFObject_getStream(object, index);
  PFStream_reset(stream);
  PFStream_write(stream, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// An object of the type with the given streams (raw bytes), released at the end.
class KitObject {
 public:
  KitObject(int type, std::string_view status, std::string_view headers, std::string_view body,
            int streamCount = PF_HTTP_STREAM_COUNT)
      : object_(PFObject_create(type, streamCount)) {
    const std::string_view parts[] = {status, headers, body};
    for (int i = 0; i < streamCount && i < 3; ++i) WriteStream(object_, i, parts[i]);
  }
  ~KitObject() { PFObject_release(object_); }
  KitObject(const KitObject&) = delete;
  KitObject& operator=(const KitObject&) = delete;

  PFObject* Get() const { return object_; }
  std::string Stream(int index) const { return ReadStream(object_, index); }

 private:
  PFObject* object_;
};

// A message made from a new object of the type (empty body); the object and its wrapper live as
// long as the message does. Needs a bound kit table.
inline IHttpMessagePtr MakeMessage(int type, std::string_view status, std::string_view headers,
                                   bool secure = false, std::int64_t connectionId = 1) {
  struct Holder {
    Holder(int type, std::string_view status, std::string_view headers, bool secure,
           std::int64_t connectionId)
        : object(type, status, headers, ""),
          wrapper(object.Get(), false),
          message(CreateHttpMessageFromWrapper(secure, wrapper, connectionId)) {}
    KitObject object;
    TPFHTTPObjectWrapper wrapper;
    IHttpMessagePtr message;
  };
  auto holder = std::make_shared<Holder>(type, status, headers, secure, connectionId);
  return IHttpMessagePtr(holder, holder->message.get());
}

// MakeMessage with a body, whole or partial (the kit's first part of a longer body).
inline IHttpMessagePtr MakeMessageWithBody(int type, std::string_view status,
                                           std::string_view headers, std::string_view body,
                                           bool partial, bool secure = true) {
  struct Holder {
    Holder(int type, std::string_view status, std::string_view headers, std::string_view body,
           bool partial, bool secure)
        : object(type, status, headers, body),
          wrapper(object.Get(), false),
          message(std::make_shared<THttpMessageWrapper>(wrapper, 1, partial, secure)) {}
    KitObject object;
    TPFHTTPObjectWrapper wrapper;
    IHttpMessagePtr message;
  };
  auto holder = std::make_shared<Holder>(type, status, headers, body, partial, secure);
  return IHttpMessagePtr(holder, holder->message.get());
}

}  // namespace veq::test
