#pragma once
// One end of an HTTP/2 connection for byte-array tests: an nghttp2 session (client or server)
// fed and drained by the test, recording each stream's head, body, trailers and reset, and
// sending bodies in the pieces the test gives.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct nghttp2_session;

namespace veq::test {

using H2Fields = std::vector<std::pair<std::string, std::string>>;

struct H2Stream {
  H2Fields Head;
  H2Fields Trailers;
  std::string Body;
  bool Ended = false;
  bool Reset = false;
  std::uint32_t ResetCode = 0;
  int WindowUpdates = 0;  // received for the stream itself
  // The way out.
  std::string Out;
  bool OutEnded = false;
  H2Fields OutTrailers;  // sent once the body is out
};

class H2Peer {
 public:
  // `readSlowly`: received DATA goes back to the window only through Consume. `eagerStreams`:
  // how many streams a client opens at once before it hears the server's settings.
  explicit H2Peer(bool server, bool readSlowly = false, std::uint32_t eagerStreams = 100);
  ~H2Peer();
  H2Peer(const H2Peer&) = delete;
  H2Peer& operator=(const H2Peer&) = delete;

  // What the session has to send.
  std::string Output();
  // False when the session refused the bytes.
  bool Input(std::string_view bytes);

  // Client: a request; its body follows through Data unless `end`.
  std::int32_t Request(const H2Fields& head, bool end);
  // Server: the response on the stream.
  void Respond(std::int32_t id, const H2Fields& head, bool end);
  void Data(std::int32_t id, std::string_view bytes, bool end);
  // Fields to follow the body of the stream as trailers; before its last Data.
  void Trailers(std::int32_t id, const H2Fields& fields);
  void Reset(std::int32_t id, std::uint32_t code);
  void GoAway(std::uint32_t code, std::int32_t lastStreamId);
  // Lets this many received bytes of the stream back into the window.
  void Consume(std::int32_t id, std::size_t bytes);

  std::map<std::int32_t, H2Stream>& Streams() { return streams_; }
  // The requests a server peer received, by stream, once ended.
  std::vector<std::int32_t> EndedStreams() const;
  bool GoAwayReceived() const { return goAway_; }
  std::uint32_t GoAwayCode() const { return goAwayCode_; }
  bool Alive() const;
  // A setting the other end sent.
  std::uint32_t RemoteSetting(int id) const;
  // What the stream's window lets this end send now.
  std::int32_t SendWindow(std::int32_t id) const;

  struct Callbacks;

 private:
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, H2Stream> streams_;
  bool goAway_ = false;
  std::uint32_t goAwayCode_ = 0;
};

// The value of the first field of the name; empty when there is none.
std::string H2Field(const H2Fields& fields, std::string_view name);

}  // namespace veq::test
