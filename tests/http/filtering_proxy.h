#pragma once
// A plain HTTP proxy on 127.0.0.1 for browser tests, standing where the kit and the local server
// stand: pages of the test site come from the test's origin and, with filtering on, pass through
// the request and response events as the kit hands them over (HTML filter, editor, document
// headers); the self host answers "/veq.js" with the content script built for the page named in
// its query. Everything else, the browser's own background requests among it, gets a 404: no
// request leaves the machine.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "foundation/filters/maker_settings.h"
#include "foundation/text/header_lines.h"
#include "foundation/text/text_case.h"
#include "http/filtering/core_services.h"
#include "http/filtering/filter_events.h"
#include "http/html/filter_injection.h"
#include "http/transactions/filter_context.h"
#include "http/transactions/http_transaction.h"
#include "kit/abi/veqkit.h"
#include "rules/url/url_utils.h"
#include "tests/http/kit_objects.h"
#include "tests/support/https_test_server.h"

namespace veq::test {

class FilteringProxy {
 public:
  // The site's answer for a path (with its query).
  using Origin = std::function<HttpResponse(const std::string& path)>;

  FilteringProxy(ICoreServices& core, std::string siteHost, Origin origin, bool filtering)
      : core_(core),
        siteHost_(std::move(siteHost)),
        origin_(std::move(origin)),
        filtering_(filtering),
        server_(
            HttpsTestServer::Transport::Plain,
            [this](const HttpRequest& request) { return Answer(request); },
            HttpsTestServer::Connections::Concurrent) {}

  // "127.0.0.1:<port>", for the browser's proxy setting.
  std::string Address() const { return server_.Host(); }

 private:
  static HttpResponse NotFound() { return {404, "Not Found", {}, ""}; }

  // Requests through a proxy carry the absolute URL as their target.
  HttpResponse Answer(const HttpRequest& request) {
    if (request.Method == "CONNECT") return NotFound();
    const std::string host = TURLUtils::GetHost(request.Target);
    const std::string path = TURLUtils::GetRelativeUrl(request.Target).value_or("/");
    if (host == kSelfHost && path.starts_with("/veq.js?")) return ContentScript(request, path);
    if (host != siteHost_) return NotFound();
    HttpResponse response = origin_(path);
    return filtering_ ? Filter(request, path, std::move(response)) : response;
  }

  HttpResponse ContentScript(const HttpRequest& request, const std::string& path) {
    HttpResponse response;
    std::map<std::string, std::string> query;
    for (std::size_t start = path.find('?') + 1; start != 0; start = path.find('&', start) + 1) {
      const std::string pair = path.substr(start, path.find('&', start) - start);
      const std::size_t equals = pair.find('=');
      std::string value;
      EXPECT_TRUE(TURLUtils::PercentDecode(pair.substr(equals + 1), value)) << pair;
      query[pair.substr(0, equals)] = value;
    }
    response.Headers = {{"Content-Type", "text/javascript; charset=utf-8"}};
    response.Body = TFilterInjection(core_, query["domain"], query["url"], query["app"],
                                     request.Header("Referer"))
                        .Script();
    return response;
  }

  // The origin's answer as the filter leaves it; a blocked request fails the test.
  HttpResponse Filter(const HttpRequest& request, const std::string& path, HttpResponse origin) {
    std::string requestHead;
    for (const auto& [name, value] : request.Headers) {
      if (!EqualsIgnoreAsciiCase(name, "Proxy-Connection"))
        requestHead += name + ": " + value + "\r\n";
    }
    auto transaction = std::make_shared<THttpTransaction>(0, 1);
    transaction->SetRequest(MakeMessageWithBody(PF_OBJECT_HTTP_REQUEST,
                                                request.Method + " " + path + " HTTP/1.1\r\n",
                                                requestHead + "\r\n", request.Body, false, false));
    const IFilterContextPtr context = std::make_shared<TFilterContext>();
    transaction->SetContext(context);
    TFilterDecision decision = TFilterDecision::rfdAllow;
    IBlockResponsePtr block;
    FilterRequestEvent(core_, transaction, decision, block, context, false);
    EXPECT_EQ(block, nullptr) << request.Target;

    std::string responseHead;
    for (const auto& [name, value] : origin.Headers) responseHead += name + ": " + value + "\r\n";
    responseHead += "Content-Length: " + std::to_string(origin.Body.size()) + "\r\n\r\n";
    const IHttpMessagePtr response = MakeMessageWithBody(
        PF_OBJECT_HTTP_RESPONSE,
        "HTTP/1.1 " + std::to_string(origin.Status) + " " + origin.Reason + "\r\n", responseHead,
        origin.Body, false, false);
    transaction->SetResponse(response);
    FilterResponseEvent(core_, transaction, decision, block, context, false);
    EXPECT_EQ(block, nullptr) << request.Target;

    HttpResponse filtered{
        origin.Status, origin.Reason, {}, response->GetContent()->GetContentAsString()};
    for (const TElementHeader& header : response->GetHeaders()->ToArray()) {
      // The server writes the length of the edited body.
      if (!EqualsIgnoreAsciiCase(header.Key, "Content-Length")) {
        filtered.Headers.emplace_back(header.Key, header.Value);
      }
    }
    return filtered;
  }

  ICoreServices& core_;
  std::string siteHost_;
  Origin origin_;
  bool filtering_;
  RecordingKit kit_;
  HttpsTestServer server_;  // last: its thread stops before the rest goes
};

}  // namespace veq::test
