#pragma once
// A loopback HTTP origin for the kit's tests: 127.0.0.1, a port of the system's choosing, many
// connections at once on its own thread. It answers every request with 200 and the body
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
  TestOrigin();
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
