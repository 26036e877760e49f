#pragma once
// nghttpd as the HTTP/2 test site: 127.0.0.1 (or another IPv4 address), a port of the system's
// choosing, TLS with a certificate for the host from the test authority, serving the files the test
// writes. Stopped with the object.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veq::test {

class TestAuthority;

class NghttpdSite {
 public:
  // The files are (name, content) pairs; nghttpd's folders and log go under `folder`.
  NghttpdSite(const TestAuthority& authority, const std::string& host, const std::string& folder,
              const std::vector<std::pair<std::string, std::string>>& files,
              const std::string& address = "127.0.0.1");
  ~NghttpdSite();
  NghttpdSite(const NghttpdSite&) = delete;
  NghttpdSite& operator=(const NghttpdSite&) = delete;

  // 0 when it does not listen (the test has failed already).
  std::uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace veq::test
