#pragma once
// The HTTP GET routes of the local server: "/" (a fixed page), "/veq.js" (the content script of
// the page named in the query), "/manager.js" (the in-page manager) and an empty script for
// every other path, with the headers every answer carries and the caching headers of each
// route. The server hands each request over as a plain record and writes the record back out.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veq {

class ILocalProxyHost;

struct TLocalRequest {
  std::string Target;  // path and query as received
  std::string Referer;
  std::string Origin;
};

struct TLocalResponse {
  int StatusCode = 0;
  std::vector<std::pair<std::string, std::string>> Headers;  // in the order first set
  std::string Body;

  // Replaces a header of the same name (ASCII case ignored) in its place, else appends it.
  void SetHeader(std::string_view name, std::string value);
  // The header's value; empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// The value of the query parameter of a request target ("+" and %XX decoded); empty when absent.
std::string QueryParameter(std::string_view target, std::string_view name);

void HandleLocalRequest(ILocalProxyHost& host, const TLocalRequest& request,
                        TLocalResponse& response);
void ServeInjectedScript(ILocalProxyHost& host, const TLocalRequest& request,
                         TLocalResponse& response);
// "cache-control", "expires" (`now` plus the hours) and the fixed "last-modified".
void SetPublicCacheHeaders(
    TLocalResponse& response, int hours,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
void SetNoCacheHeaders(TLocalResponse& response);

}  // namespace veq
