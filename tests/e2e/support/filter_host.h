#pragma once
// The filter-hosting service on the loopback address, plain HTTP: the registry the core carries
// for its first start at "/windows/filters.json", so that an update finds every list as it is,
// and the test's list files at "/windows/filters/<id>.txt"; 404 for anything else. It keeps the
// targets asked for.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/files/resources.h"
#include "tests/support/https_test_server.h"

namespace veq::test {

class FilterHost {
 public:
  // The list files by id.
  explicit FilterHost(std::map<int, std::string> lists) : lists_(std::move(lists)) {}

  // For TESSALINE_FILTER_HOSTING.
  std::string BaseUrl() const { return server_.BaseUrl(); }
  static std::string ListPath(int id) { return "/windows/filters/" + std::to_string(id) + ".txt"; }
  // How often the target was asked for.
  std::size_t Requests(const std::string& target) const {
    const std::vector<HttpRequest> requests = server_.Requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [&](const HttpRequest& r) { return r.Target == target; }));
  }
  // Every target asked for, one a line, for a failed test's report.
  std::string Log() const {
    std::string log;
    for (const HttpRequest& request : server_.Requests()) log += request.Target + "\n";
    return log;
  }

 private:
  HttpResponse Answer(const HttpRequest& request) const {
    if (request.Target == "/windows/filters.json") {
      return {
          200, "OK", {{"Content-Type", "application/json"}}, ReadResourceText("default_filters")};
    }
    for (const auto& [id, text] : lists_) {
      if (request.Target == ListPath(id))
        return {200, "OK", {{"Content-Type", "text/plain"}}, text};
    }
    return {404, "Not Found", {}, ""};
  }

  const std::map<int, std::string> lists_;
  HttpsTestServer server_{HttpsTestServer::Transport::Plain,
                          [this](const HttpRequest& request) { return Answer(request); },
                          HttpsTestServer::Connections::Concurrent};
};

}  // namespace veq::test
