#pragma once
// A fixture for the HTTP and filter adapters: the posting kit, an adapter of the given type with
// an injected transaction clock and an unthrottled log that the test reads, and helpers that
// open connections and hand the adapter kit objects whole or as parts.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "http/transactions/http_transaction.h"
#include "kit/abi/veqkit.h"
#include "tests/core/adapters/posting_kit.h"
#include "tests/core/connections/adapter_kit.h"
#include "tests/http/kit_objects.h"

namespace veq::test {

struct AdapterLogLine {
  int Level = 0;
  std::string Msg;
};

template <typename Adapter>
class AdapterFixture : public ::testing::Test {
 protected:
  AdapterFixture() {
    adapter_.SetLogThrottleMs(0);
    adapter_.SetOnLog([this](int level, const std::string& msg) { log_.push_back({level, msg}); });
  }
  // The adapter's destructor logs.
  ~AdapterFixture() override { adapter_.SetOnLog({}); }

  // A connected endpoint from 10.0.0.2 to the address (IPv4 bytes) and port.
  ENDPOINT_ID Connect(std::vector<std::uint8_t> remote = {93, 184, 216, 34},
                      std::uint16_t port = 443) {
    const ENDPOINT_ID id = ++lastId_;
    adapter_.TcpConnected(ConnectionRecord(2, 4242, 2, {10, 0, 0, 2}, 50000, remote, port), id);
    return id;
  }

  // The kit closed the endpoint: its transactions go with it.
  void Close(ENDPOINT_ID id) { adapter_.TcpClosed(NF_TCP_CONN_INFO{}, id); }

  bool Whole(ENDPOINT_ID id, const KitObject& object) {
    return adapter_.DataAvailable(object.Get(), id);
  }
  int Part(ENDPOINT_ID id, const KitObject& object) {
    return adapter_.DataPartAvailable(object.Get(), id);
  }

  bool Logged(int level, std::string_view msg) const {
    for (const AdapterLogLine& line : log_) {
      if (line.Level == level && line.Msg == msg) return true;
    }
    return false;
  }

  PostingKit kit_;
  std::vector<AdapterLogLine> log_;
  TTransactionTime now_ = std::chrono::system_clock::now();
  Adapter adapter_{[this] { return now_; }};
  ENDPOINT_ID lastId_ = 100;
};

inline constexpr std::string_view kRequestLine = "GET /page HTTP/1.1\r\n";
inline constexpr std::string_view kRequestHeaders =
    "Host: example.org\r\nAccept: text/html\r\n\r\n";
inline constexpr std::string_view kResponseLine = "HTTP/1.1 200 OK\r\n";
inline constexpr std::string_view kResponseHeaders =
    "Content-Type: text/html\r\nContent-Length: 5\r\n\r\n";
inline constexpr std::string_view kResponseBody = "hello";

// The kit's HTTP/2 objects: stream 0 names the stream, stream 1 holds the pseudo-headers.
inline std::string Http2Line(int streamId) {
  return "x-exhdr-streamid: " + std::to_string(streamId) + "\r\n";
}

}  // namespace veq::test
