#pragma once
// The two ends of the HTTPS benchmarks: a loopback TLS origin with a certificate for *.bench.test
// from an authority made at start, which sends a fixed number of bytes on each connection (or
// none, for handshake timing), and a blocking TLS client that trusts one root.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace veq::bench {

class TlsBenchOrigin {
 public:
  explicit TlsBenchOrigin(std::size_t bytesPerConnection);
  ~TlsBenchOrigin();
  std::uint16_t Port() const;
  // The authority's certificate (PEM).
  const std::string& CaFile() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TlsBenchClient {
 public:
  enum Format { kPem, kDer };
  TlsBenchClient(const std::string& rootFile, Format format);
  ~TlsBenchClient();

  // Handshakes over the connected socket with the name, reads to the end and closes the socket;
  // the bytes read, 0 on a failed handshake.
  std::size_t Transfer(int fd, const std::string& serverName);
  // Handshakes and closes the socket; false on a failed handshake.
  bool Handshake(int fd, const std::string& serverName);
  // Handshakes offering the session the last KeepSession kept (none at first) and leaves the
  // connection open for KeepSession; false on a failed handshake.
  bool ResumingHandshake(int fd, const std::string& serverName);
  // Reads what the server sends after the handshake (TLS 1.3 tickets) up to its end, keeps the
  // session for the next ResumingHandshake and closes the socket; whether the handshake resumed.
  bool KeepSession();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veq::bench
