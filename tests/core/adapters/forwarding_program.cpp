/*
 * Routes the protocol layer's static callbacks to one attached adapter and turns the layer's
 * outgoing posts into strings a test can read back. The table's functions have no object of their
 * own, so they work on static state: the adapter pointer that Attach sets and the map that Post
 * fills and Posted reads. One mutex guards both.
 */
#include "tests/core/adapters/forwarding_program.h"

#include "kit/kit_table.h"

namespace veq::test {

std::mutex ForwardingProgram::lock_;
TNFSDKAdapter* ForwardingProgram::adapter_ = nullptr;
std::map<ENDPOINT_ID, ForwardedBytes> ForwardingProgram::posted_;

struct ForwardingProgram::Routines {
  static TNFSDKAdapter* Adapter() {
    // The lock covers only the read of the pointer and is released before the adapter is called,
    // so a post made during that call can take the same non-recursive mutex. The adapter must
    // outlive a callback already past this point.
    std::lock_guard guard(lock_);
    return adapter_;
  }

  static void Nothing() {}
  static void ConnectRequest(ENDPOINT_ID, NF_TCP_CONN_INFO*) {}
  static void Connected(ENDPOINT_ID id, NF_TCP_CONN_INFO* info) {
    if (TNFSDKAdapter* adapter = Adapter()) adapter->TcpConnected(*info, id);
  }
  static void Closed(ENDPOINT_ID id, NF_TCP_CONN_INFO* info) {
    if (TNFSDKAdapter* adapter = Adapter()) adapter->TcpClosed(*info, id);
  }
  static void UdpCreated(ENDPOINT_ID, NF_UDP_CONN_INFO*) {}
  static void UdpConnectRequest(ENDPOINT_ID, NF_UDP_CONN_REQUEST*) {}
  static void UdpClosed(ENDPOINT_ID, NF_UDP_CONN_INFO*) {}

  static void DataAvailable(ENDPOINT_ID id, PFObject* object) {
    TNFSDKAdapter* adapter = Adapter();
    if (adapter == nullptr || !adapter->DataAvailable(object, id)) {
      TKitTable::Functions().pfc_postObject(id, object);
    }
  }
  static int32_t DataPartAvailable(ENDPOINT_ID id, PFObject* object) {
    TNFSDKAdapter* adapter = Adapter();
    return adapter != nullptr ? adapter->DataPartAvailable(object, id) : PF_PART_BYPASS;
  }

  static NF_STATUS Post(ENDPOINT_ID id, const char* buffer, int32_t length, bool toServer) {
    std::lock_guard guard(lock_);
    ForwardedBytes& posted = posted_[id];
    // The entry for the id exists by now, so an empty post still leaves a record. The check keeps
    // a negative length from becoming a huge size in append.
    if (length > 0) (toServer ? posted.ToServer : posted.ToClient).append(buffer, length);
    return NF_STATUS_SUCCESS;
  }
  static NF_STATUS PostSend(ENDPOINT_ID id, const char* buffer, int32_t length) {
    return Post(id, buffer, length, true);
  }
  static NF_STATUS PostReceive(ENDPOINT_ID id, const char* buffer, int32_t length) {
    return Post(id, buffer, length, false);
  }
  static NF_STATUS SetState(ENDPOINT_ID, int32_t) { return NF_STATUS_SUCCESS; }
  static NF_STATUS UdpPost(ENDPOINT_ID, const uint8_t*, const char*, int32_t, NF_UDP_OPTIONS*) {
    return NF_STATUS_SUCCESS;
  }
};

PFEvents* ForwardingProgram::Events() {
  // Entries are matched by position, so their order must follow the fields of PFEvents. The table
  // is static because callers keep a pointer to it.
  static PFEvents events = {
      &Routines::Nothing,           &Routines::Nothing,   &Routines::ConnectRequest,
      &Routines::Connected,         &Routines::Closed,    &Routines::UdpCreated,
      &Routines::UdpConnectRequest, &Routines::UdpClosed, &Routines::DataAvailable,
      &Routines::DataPartAvailable, &Routines::PostSend,  &Routines::PostReceive,
      &Routines::SetState,          &Routines::UdpPost,   &Routines::UdpPost,
      &Routines::SetState,
  };
  return &events;
}

void ForwardingProgram::Attach(TNFSDKAdapter* adapter) {
  std::lock_guard guard(lock_);
  adapter_ = adapter;
  // Detaching with null clears the record too, so read Posted first.
  posted_.clear();
}

ForwardedBytes ForwardingProgram::Posted(ENDPOINT_ID id) {
  std::lock_guard guard(lock_);
  // An id with no posts yields two empty strings, and the lookup adds that empty entry. The result
  // is a copy, which later posts do not change.
  return posted_[id];
}

}  // namespace veq::test
