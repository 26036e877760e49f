#pragma once
// One configured HTTP client under TVEQInternetComponent: its proxy, user agent and trust
// settings, and a cookie jar that every request made through it shares. Each request runs on
// its own libcurl handle, so any number of threads may use one client at once.
//
// The rules every request follows: only http and https addresses, also after a redirect; an
// https address never follows a redirect to plain http; at most 10 redirects (301, 302, 303,
// 307 and 308; a POST turns into a GET after 301, 302 and 303); TLS 1.2 or later with the
// peer's certificate and name checked; gzip and deflate bodies decoded; 30 s to connect and at
// most 30 s of silence from the server at any point of the exchange.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

enum class TProxyMode { pmSystemSettings = 0, pmDirect = 1, pmCustom = 2 };

struct THttpClientSettings {
  // pmSystemSettings: the proxy of the environment (http_proxy, https_proxy, no_proxy), the
  // system's proxy configuration on Linux; pmDirect: never a proxy; pmCustom: ProxyHost.
  TProxyMode ProxyMode = TProxyMode::pmSystemSettings;
  std::string ProxyHost;
  long ProxyPort = 80;
  // Sent only when both are set.
  std::string ProxyUser, ProxyPassword;
  std::string UserAgent;
  // PEM file of the certificate authorities to trust; empty: the system's trust store.
  std::string CaFile;
};

class THttpClient {
 public:
  struct TAnswer {
    long Status = 0;          // of the last answer, after redirects
    std::string ContentType;  // its Content-Type header
  };
  // Receives the body of a 200 answer in pieces (other bodies are discarded); false aborts.
  using TBodySink = std::function<bool(std::string_view chunk)>;

  explicit THttpClient(THttpClientSettings settings);
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Raise VeqHttpException when no answer arrives (connection, TLS, time-out, a refused address
  // or redirect, a sink that aborted); the message never holds proxy credentials.
  TAnswer Get(const std::string& url, const TBodySink& sink) const;
  // `headers` are "Name: value" lines, sent in this order.
  TAnswer Post(const std::string& url, const std::vector<std::string>& headers,
               std::string_view body, const TBodySink& sink) const;

 private:
  struct TCookieJar;
  TAnswer Perform(const std::string& url, const std::vector<std::string>& headers,
                  const std::string_view* body, const TBodySink& sink) const;

  const THttpClientSettings settings_;
  std::unique_ptr<TCookieJar> cookies_;
};

}  // namespace veq
