/*
 * Plays the filtering program against the protocol layer. The static routines fill the layer's
 * event table and all work on the one TestProgram: connecting attaches the filters, raised objects
 * are recorded and given a verdict, the verdict decides what is edited or posted, and the bytes
 * the layer sends out come back through the post entries. Layer threads and the test share the
 * state under lock_, which the routines release before they post objects or call the connection
 * layer. Tests set verdicts first, then drive traffic and wait on the change counter.
 */
#include "tests/kit/protocol/test_program.h"

namespace veq::test {

struct ProgramRoutines {
  static TestProgram& Program() { return TestProgram::Instance(); }

  static void CountEvent() {
    std::lock_guard guard(Program().lock_);
    ++Program().events_;
  }

  static void ThreadStart() {}
  static void ThreadEnd() {}
  static void ConnectRequest(ENDPOINT_ID, NF_TCP_CONN_INFO*) { CountEvent(); }

  static void Connected(ENDPOINT_ID id, NF_TCP_CONN_INFO*) {
    CountEvent();
    std::vector<int> filters;
    {
      // The list is copied so that the lock is not held while the layer adds the filters.
      std::lock_guard guard(Program().lock_);
      filters = Program().filters_;
    }
    for (const int type : filters) pfc_addFilter(id, type, 0, PF_FILTER_POSITION, 0);
  }

  static void Closed(ENDPOINT_ID, NF_TCP_CONN_INFO*) { CountEvent(); }
  static void UdpCreated(ENDPOINT_ID, NF_UDP_CONN_INFO*) {}
  static void UdpConnectRequest(ENDPOINT_ID, NF_UDP_CONN_REQUEST*) {}
  static void UdpClosed(ENDPOINT_ID, NF_UDP_CONN_INFO*) {}

  static std::string Read(PFObject* object, int index) {
    PFStream* stream = PFObject_getStream(object, index);
    std::string bytes(PFStream_size(stream), '\0');
    PFStream_seek(stream, 0, PF_SEEK_BEGIN);
    PFStream_read(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  }

  static void Write(PFObject* object, int index, const std::string& bytes) {
    PFStream* stream = PFObject_getStream(object, index);
    // Edit relies on the reset: it writes the whole old body back with kEdit after it, so bytes
    // left in the stream would appear twice.
    PFStream_reset(stream);
    PFStream_write(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  static bool IsHttp(int type) {
    return type == PF_OBJECT_HTTP_REQUEST || type == PF_OBJECT_HTTP_RESPONSE ||
           type == PF_OBJECT_HTTP2_REQUEST || type == PF_OBJECT_HTTP2_RESPONSE;
  }

  // Records the object; the verdict for it (a whole object: the current one, kept).
  static int Take(ENDPOINT_ID id, PFObject* object, bool whole) {
    TestProgram& program = Program();
    const int type = PFObject_getType(object);
    std::lock_guard guard(program.lock_);
    ++program.events_;
    // The streams are copied here, before the caller edits the object or blocks it, so tests
    // compare what the layer raised and not what the program made of it.
    program.objects_.push_back(
        {id, type, whole, Read(object, PF_HTTP_STREAM_STATUS), Read(object, PF_HTTP_STREAM_HEADERS),
         Read(object, PF_HTTP_STREAM_BODY), std::chrono::steady_clock::now()});
    ++program.changes_;
    program.changed_.notify_all();
    // Asking for a part's verdict can use up an entry of the type's list, so this runs once for
    // each object.
    const int verdict = program.VerdictFor(program.objects_.back());
    // The sink runs with lock_ held. It has to work from its arguments: a public accessor called
    // from it would take the same non-recursive mutex and deadlock.
    if (program.objectSink_) program.objectSink_(program.objects_.back(), verdict);
    return verdict;
  }

  static void PostBlockResponse(ENDPOINT_ID id, PFObject* object) {
    const int type = PFObject_getType(object);
    const bool http2 = type == PF_OBJECT_HTTP2_REQUEST || type == PF_OBJECT_HTTP2_RESPONSE;
    PFObject* block = PFObject_create(http2 ? PF_OBJECT_HTTP2_RESPONSE : PF_OBJECT_HTTP_RESPONSE,
                                      PF_HTTP_STREAM_COUNT);
    // An HTTP/2 answer goes on the stream the object names.
    Write(block, PF_HTTP_STREAM_STATUS,
          http2 ? Read(object, PF_HTTP_STREAM_STATUS) : std::string(kBlockStatus));
    // In HTTP/2 the status code travels as the :status field of the header block, which is why the
    // two header texts differ.
    Write(block, PF_HTTP_STREAM_HEADERS, http2 ? kBlockHeaders2 : kBlockHeaders);
    Write(block, PF_HTTP_STREAM_BODY, kBlockBody);
    pfc_postObject(id, block);
    // The block response was created here, so it is released here, once the post is done with it.
    PFObject_release(block);
  }

  static void Edit(PFObject* object) {
    Write(object, PF_HTTP_STREAM_BODY, Read(object, PF_HTTP_STREAM_BODY) + kEdit);
  }

  // Whether a stream of the object's type was going on for the connection; ends it.
  static bool EndStream(ENDPOINT_ID id, int type) {
    std::lock_guard guard(Program().lock_);
    // One erase both asks and ends: it removes one entry if HttpPart had begun a stream for this
    // connection and type, and none otherwise.
    return Program().streaming_.erase({id, type}) > 0;
  }

  static void DataAvailable(ENDPOINT_ID id, PFObject* object) {
    // Other objects are only counted and passed on; they do not show up in Objects().
    if (!IsHttp(PFObject_getType(object))) {
      CountEvent();
      pfc_postObject(id, object);
      return;
    }
    const int verdict = Take(id, object, true);
    // Comes before the verdict is acted on: after streamed pieces the end of the object is edited
    // but not posted, even if the current verdict is to block. Posting it here would send it a
    // second time.
    if (EndStream(id, PFObject_getType(object))) return Edit(object);
    if (verdict == PF_PART_BLOCK) return PostBlockResponse(id, object);
    if (verdict == PF_PART_SEND_AND_BYPASS || verdict == PF_PART_SEND_AND_CONTINUE) Edit(object);
    pfc_postObject(id, object);
  }

  static int32_t HttpPart(ENDPOINT_ID id, PFObject* object) {
    const int type = PFObject_getType(object);
    const int verdict = Take(id, object, false);
    switch (verdict) {
      case PF_PART_BLOCK:
        PostBlockResponse(id, object);
        break;
      case PF_PART_SEND_AND_BYPASS:
        Edit(object);
        pfc_postObject(id, object);
        break;
      case PF_PART_SEND_AND_CONTINUE: {
        Edit(object);
        bool first = false;
        {
          std::lock_guard guard(Program().lock_);
          // The map creates a missing entry as false, so only the first piece of a stream finds
          // first true and is posted. Later pieces are edited in place.
          first = !Program().streaming_[{id, type}];
          Program().streaming_[{id, type}] = true;
        }
        if (first) pfc_postObject(id, object);
        break;
      }
      // With any other verdict the part stays untouched, and the layer acts on the returned value
      // alone.
      default:
        break;
    }
    return verdict;
  }

  static int32_t DataPartAvailable(ENDPOINT_ID id, PFObject* object) {
    if (IsHttp(PFObject_getType(object))) return HttpPart(id, object);
    RaisedPart part{id, PFObject_getType(object), {}};
    PFStream* stream = PFObject_getStream(object, PF_TLS_STREAM_HOST);
    part.Host.resize(PFStream_size(stream));
    PFStream_seek(stream, 0, PF_SEEK_BEGIN);
    PFStream_read(stream, part.Host.data(), static_cast<uint32_t>(part.Host.size()));
    std::lock_guard guard(Program().lock_);
    ++Program().events_;
    Program().parts_.push_back(part);
    // Reads the list directly and not through VerdictFor: header rules do not apply and nothing is
    // used up, so with verdicts {4, 1} each part of this type gets 4.
    const auto verdict = Program().verdicts_.find(part.Type);
    return verdict != Program().verdicts_.end() && !verdict->second.empty()
               ? verdict->second.front()
               : PF_PART_FILTER;
  }

  static NF_STATUS Post(ENDPOINT_ID id, const char* buffer, int32_t length, bool toServer) {
    TestProgram& program = Program();
    std::unique_lock guard(program.lock_);
    if (!toServer && length > 0) {
      PostedBytes& posted = program.posted_[id];
      // The time is taken while the count is still zero, and an end of stream, having length 0,
      // does not get here. Pieces of 100 and 50 bytes leave ClientBytes at 150 and the time of the
      // first.
      if (posted.ClientBytes == 0) posted.FirstToClient = std::chrono::steady_clock::now();
      posted.ClientBytes += static_cast<std::size_t>(length);
    }
    ++program.changes_;
    // In the Record transport a woken waiter still needs the lock, so it sees the bytes appended
    // below.
    program.changed_.notify_all();
    if (program.transport_ == TestProgram::Transport::Network) {
      // Released first, because a callback raised during the call would need the same lock.
      guard.unlock();
      const NF_STATUS status =
          toServer ? nf_tcpPostSend(id, buffer, length) : nf_tcpPostReceive(id, buffer, length);
      // Asked after the bytes are handed over, so they go out before filtering ends.
      if (pfc_canDisableFiltering(id)) nf_tcpDisableFiltering(id);
      return status;
    }
    PostedBytes& posted = program.posted_[id];
    // A post of length 0 marks the end of that direction and carries no data.
    if (length == 0) {
      (toServer ? posted.ServerEnded : posted.ClientEnded) = true;
    } else {
      (toServer ? posted.ToServer : posted.ToClient).append(buffer, length);
    }
    return NF_STATUS_SUCCESS;
  }

  static NF_STATUS PostSend(ENDPOINT_ID id, const char* buffer, int32_t length) {
    return Post(id, buffer, length, true);
  }
  static NF_STATUS PostReceive(ENDPOINT_ID id, const char* buffer, int32_t length) {
    return Post(id, buffer, length, false);
  }

  static NF_STATUS SetState(ENDPOINT_ID id, int32_t suspended) {
    TestProgram& program = Program();
    std::unique_lock guard(program.lock_);
    if (program.transport_ == TestProgram::Transport::Network) {
      guard.unlock();
      return nf_tcpSetConnectionState(id, suspended);
    }
    // Does not raise changes_, so a WaitFor condition on States is checked again only after the
    // next object or post.
    program.posted_[id].States.push_back(suspended);
    return NF_STATUS_SUCCESS;
  }

  // Fills two entries of the table; the datagram is dropped and reported as sent.
  static NF_STATUS UdpPost(ENDPOINT_ID, const uint8_t*, const char*, int32_t, NF_UDP_OPTIONS*) {
    return NF_STATUS_SUCCESS;
  }
  static NF_STATUS UdpState(ENDPOINT_ID, int32_t) { return NF_STATUS_SUCCESS; }
};

TestProgram& TestProgram::Instance() {
  static TestProgram program;
  return program;
}

PFEvents* TestProgram::Events() {
  // The entries are matched to the table's members by position. Several share a signature, so
  // swapping PostSend and PostReceive would still compile and would reverse the directions.
  static PFEvents events = {
      ProgramRoutines::ThreadStart,
      ProgramRoutines::ThreadEnd,
      ProgramRoutines::ConnectRequest,
      ProgramRoutines::Connected,
      ProgramRoutines::Closed,
      ProgramRoutines::UdpCreated,
      ProgramRoutines::UdpConnectRequest,
      ProgramRoutines::UdpClosed,
      ProgramRoutines::DataAvailable,
      ProgramRoutines::DataPartAvailable,
      ProgramRoutines::PostSend,
      ProgramRoutines::PostReceive,
      ProgramRoutines::SetState,
      ProgramRoutines::UdpPost,
      ProgramRoutines::UdpPost,
      ProgramRoutines::UdpState,
  };
  return &events;
}

// The object sink stays set, and changes_ keeps counting: WaitFor compares its values, and a
// waiter that had seen 3 would miss a restart followed by three changes.
void TestProgram::Reset(Transport transport) {
  std::lock_guard guard(lock_);
  transport_ = transport;
  filters_ = {PF_FILTER_TLS, PF_FILTER_HTTP, PF_FILTER_HTTP2, PF_FILTER_PROXY};
  verdicts_.clear();
  verdictsWhere_.clear();
  parts_.clear();
  objects_.clear();
  streaming_.clear();
  posted_.clear();
  events_ = 0;
}

void TestProgram::SetFilters(std::vector<int> types) {
  std::lock_guard guard(lock_);
  filters_ = std::move(types);
}

void TestProgram::SetVerdict(int type, int verdict) { SetVerdicts(type, {verdict}); }

void TestProgram::SetVerdicts(int type, std::vector<int> verdicts) {
  std::lock_guard guard(lock_);
  verdicts_[type] = std::move(verdicts);
}

void TestProgram::SetObjectSink(std::function<void(const RaisedObject&, int)> sink) {
  std::lock_guard guard(lock_);
  objectSink_ = std::move(sink);
}

void TestProgram::SetVerdictWhere(int type, std::string text, int verdict) {
  std::lock_guard guard(lock_);
  verdictsWhere_[type] = {std::move(text), verdict};
}

int TestProgram::VerdictFor(const RaisedObject& object) {
  // A header rule wins over the list and leaves it as it is.
  const auto where = verdictsWhere_.find(object.Type);
  if (where != verdictsWhere_.end() &&
      object.Headers.find(where->second.first) != std::string::npos) {
    return where->second.second;
  }
  const auto found = verdicts_.find(object.Type);
  if (found == verdicts_.end() || found->second.empty()) return PF_PART_FILTER;
  const int verdict = found->second.front();
  // Only parts move the list on. With {1, 7} the first part gets 1 and leaves {7}; later parts and
  // the whole object get 7, since the last entry is kept.
  if (!object.Whole && found->second.size() > 1) found->second.erase(found->second.begin());
  return verdict;
}

std::vector<RaisedObject> TestProgram::Objects(int type) const {
  std::lock_guard guard(lock_);
  std::vector<RaisedObject> objects;
  for (const RaisedObject& object : objects_) {
    if (object.Type == type) objects.push_back(object);
  }
  return objects;
}

std::vector<RaisedPart> TestProgram::Parts() const {
  std::lock_guard guard(lock_);
  return parts_;
}

std::vector<RaisedPart> TestProgram::PartsOf(int type) const {
  std::vector<RaisedPart> parts;
  // Parts() takes the lock and returns a copy; locking here as well would deadlock.
  for (const RaisedPart& part : Parts()) {
    if (part.Type == type) parts.push_back(part);
  }
  return parts;
}

PostedBytes TestProgram::Posted(ENDPOINT_ID id) const {
  std::lock_guard guard(lock_);
  const auto found = posted_.find(id);
  // A connection without posts gives an empty record, and asking does not create one.
  return found != posted_.end() ? found->second : PostedBytes{};
}

std::size_t TestProgram::ClientBytes(ENDPOINT_ID id) const {
  std::lock_guard guard(lock_);
  const auto found = posted_.find(id);
  return found != posted_.end() ? found->second.ClientBytes : 0;
}

bool TestProgram::WaitFor(const std::function<bool()>& condition) const {
  // One deadline for the whole call, not a new minute after each change.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::unique_lock guard(lock_);
  for (;;) {
    // The condition reads through the public accessors, which take the lock themselves.
    const std::uint64_t seen = changes_;
    guard.unlock();
    if (condition()) return true;
    guard.lock();
    // A change made while the condition ran unlocked is not lost: if 7 was seen and the counter is
    // now 8, the wait returns at once and the condition is checked again.
    if (!changed_.wait_until(guard, deadline, [&] { return changes_ != seen; })) return false;
  }
}

int TestProgram::EventCount() const {
  std::lock_guard guard(lock_);
  return events_;
}

}  // namespace veq::test
