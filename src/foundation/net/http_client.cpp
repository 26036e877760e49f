#include "foundation/net/http_client.h"

#include <array>
#include <mutex>

#include "foundation/exceptions.h"
#include "foundation/net/curl_handle.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

constexpr std::chrono::milliseconds kConnectTimeout(30000);
constexpr std::chrono::seconds kSilenceTimeout(30);
constexpr int kMaxRedirects = 10;

bool IsHttps(std::string_view url) { return StartsWithIgnoreAsciiCase(url, "https://"); }

void CheckAddress(std::string_view url) {
  if (!IsHttps(url) && !StartsWithIgnoreAsciiCase(url, "http://")) {
    throw VeqHttpException("Only http and https addresses can be fetched");
  }
}

bool IsRedirect(long status) {
  return (status >= 301 && status <= 303) || status == 307 || status == 308;
}

struct TWriteTarget {
  CURL* curl;
  const THttpClient::TBodySink* sink;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  const auto* target = static_cast<const TWriteTarget*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(target->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200 || !*target->sink) return length;
  return (*target->sink)(std::string_view(data, length)) ? length : 0;
}

// The proxy host as curl's proxy address, with the scheme fixed to http.
std::string ProxyAddress(const std::string& host) {
  const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
  return ipv6 ? "http://[" + host + "]" : "http://" + host;
}

void ApplyProxy(CURL* c, const THttpClientSettings& settings) {
  switch (settings.ProxyMode) {
    case TProxyMode::pmSystemSettings:
      break;  // libcurl reads the environment's proxy variables itself
    case TProxyMode::pmDirect:
      curl_easy_setopt(c, CURLOPT_PROXY, "");  // also over the environment's variables
      break;
    case TProxyMode::pmCustom: {
      const std::string address =
          settings.ProxyHost.empty() ? std::string("http://") : ProxyAddress(settings.ProxyHost);
      curl_easy_setopt(c, CURLOPT_PROXY, address.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPORT, settings.ProxyPort);
      curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      // Apart from the address, so that they never show in a message.
      if (!settings.ProxyUser.empty() && !settings.ProxyPassword.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, settings.ProxyUser.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, settings.ProxyPassword.c_str());
      }
      break;
    }
  }
}

}  // namespace

// Cookies shared by the handles of every thread; libcurl takes these locks around each use.
struct THttpClient::TCookieJar {
  CURLSH* share = curl_share_init();
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  TCookieJar() {
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  ~TCookieJar() { curl_share_cleanup(share); }
  TCookieJar(const TCookieJar&) = delete;
  TCookieJar& operator=(const TCookieJar&) = delete;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* jar) {
    static_cast<TCookieJar*>(jar)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* jar) {
    static_cast<TCookieJar*>(jar)->locks[data].unlock();
  }
};

THttpClient::THttpClient(THttpClientSettings settings) : settings_(std::move(settings)) {
  InitCurlOnce();
  cookies_ = std::make_unique<TCookieJar>();
}

THttpClient::~THttpClient() = default;

THttpClient::TAnswer THttpClient::Get(const std::string& url, const TBodySink& sink) const {
  return Perform(url, {}, nullptr, sink);
}

THttpClient::TAnswer THttpClient::Post(const std::string& url,
                                       const std::vector<std::string>& headers,
                                       std::string_view body, const TBodySink& sink) const {
  return Perform(url, headers, &body, sink);
}

THttpClient::TAnswer THttpClient::Perform(const std::string& url,
                                          const std::vector<std::string>& headers,
                                          const std::string_view* body,
                                          const TBodySink& sink) const {
  CheckAddress(url);
  TCurlHandle curl({kConnectTimeout, kSilenceTimeout, settings_.CaFile});
  if (!curl.Valid() || cookies_->share == nullptr) {
    throw VeqHttpException("The HTTP library could not be initialised");
  }
  CURL* c = curl.Get();
  std::vector<std::string> lines = headers;
  // No 100-continue round trip before the body.
  if (body != nullptr) lines.emplace_back("Expect:");
  curl.SetHeaders(lines);

  char error[CURL_ERROR_SIZE] = "";
  TWriteTarget target{c, &sink};
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(c, CURLOPT_USERAGENT, settings_.UserAgent.c_str());
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
  curl_easy_setopt(c, CURLOPT_SHARE, cookies_->share);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &target);
  if (body != nullptr) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
  }
  ApplyProxy(c, settings_);

  std::string address = url;
  for (int redirects = 0;; ++redirects) {
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    error[0] = '\0';
    if (const CURLcode code = curl.Perform(); code != CURLE_OK) {
      throw VeqHttpException(error[0] != '\0' ? error : curl_easy_strerror(code));
    }
    TAnswer answer;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.Status);
    char* location = nullptr;
    if (!IsRedirect(answer.Status) ||
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
      char* contentType = nullptr;
      curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType);
      if (contentType != nullptr) answer.ContentType = contentType;
      return answer;
    }
    if (redirects == kMaxRedirects) throw VeqHttpException("Too many redirects (more than 10)");
    if (IsHttps(address) && !IsHttps(location)) {
      throw VeqHttpException("A redirect from https to another scheme was refused");
    }
    CheckAddress(location);
    if (body != nullptr && answer.Status <= 303) {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      body = nullptr;
    }
    address = location;
  }
}

}  // namespace veq
