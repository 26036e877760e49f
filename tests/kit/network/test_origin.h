#pragma once
// An HTTP origin for the kit's tests: 127.0.0.1 and a port of the system's choosing unless the
// test names others (inside a network namespace of its own), many connections at once on its
// own thread. It answers every request with 200 and the body
// "origin <port> <target>", and records each request's method, target and headers.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace veq::test {

struct OriginRequest {
  std::string Method;
  std::string Target;
  std::vector<std::pair<std::string, std::string>> Headers;

  // Whether a header of the name (any case) came.
  bool Has(std::string_view name) const;
  std::string Header(std::string_view name) const;
};

class TestOrigin {
 public:
  explicit TestOrigin(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  ~TestOrigin();
  TestOrigin(const TestOrigin&) = delete;
  TestOrigin& operator=(const TestOrigin&) = delete;

  std::uint16_t Port() const;
  std::vector<OriginRequest> Requests() const;
  // The body the origin answers a target with.
  std::string BodyFor(const std::string& target) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veq::test
