#pragma once
// Real ClientHello bytes for the protocol layer's tests, made by an OpenSSL client over memory:
// with or without a server name, with an ALPN offer, up to a TLS version.

#include <string>
#include <vector>

namespace veq::test {

struct HelloOptions {
  std::string ServerName;         // empty: no SNI
  std::vector<std::string> Alpn;  // empty: no ALPN
  int MaxVersion = 0;             // e.g. TLS1_VERSION; 0: the library's newest
};

std::string MakeClientHello(const HelloOptions& options);

// One TLS record of the type around the payload.
std::string TlsRecord(int type, const std::string& payload);

}  // namespace veq::test
