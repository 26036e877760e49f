#pragma once
// Where crash reports go: the ingest host (a host name or address, with an optional ":port"),
// the project number and the project's public key (32 lower-case hexadecimal digits).

#include <string>

namespace veq {

struct TSentryEndpoint {
  std::string IngestHost;
  std::string ProjectId;
  std::string PublicKey;
  // PEM file of the certificate authorities to trust; empty: the system's trust store.
  std::string CaFile;

  // The values this build was configured with (empty unless set at build time).
  static TSentryEndpoint BuiltIn();
  // Reports are sent only to a complete endpoint.
  bool Configured() const {
    return !IngestHost.empty() && !ProjectId.empty() && !PublicKey.empty();
  }
  // "https://<host>/api/<project>/envelope/?sentry_key=<key>"
  std::string EnvelopeAddress() const;
  // "https://<key>@<host>/<project>"
  std::string Dsn() const;
};

}  // namespace veq
