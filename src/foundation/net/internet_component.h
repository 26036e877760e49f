#pragma once
// The system's small HTTP client: downloads a URL into a file (committed only on status 200),
// fetches a URL as text and posts form data. The filter manager fetches the filter registry and
// the list files through it; the desktop program uses instances of its own.
//
// Every change of a setting the client holds rebuilds it: a new client, with a new cookie jar,
// serves the calls that start afterwards, while calls already running finish on the old one.
// Safe to use from several threads at once. See http_client.h for the rules every request
// follows (schemes, redirects, TLS, time-outs). No operation raises: a failed download answers
// false or "" and, with a Logger, logs one warning.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/log.h"
#include "foundation/net/http_client.h"
#include "foundation/version.h"

namespace veq {

class TVEQInternetComponent {
 public:
  // Servers of lists see what asks them.
  static constexpr std::string_view kDefaultUserAgent =
      VEQ_PRODUCT_NAME "/" VEQ_VERSION_TEXT " (X11; Linux)";

  // The system's proxy settings, proxy port "80", the default user agent.
  TVEQInternetComponent();
  ~TVEQInternetComponent();
  TVEQInternetComponent(const TVEQInternetComponent&) = delete;
  TVEQInternetComponent& operator=(const TVEQInternetComponent&) = delete;

  static std::unique_ptr<TVEQInternetComponent> CreateSystemSettingsConnection();
  static std::unique_ptr<TVEQInternetComponent> CreateDirectConnection();
  static std::unique_ptr<TVEQInternetComponent> CreateProxyConnection(const std::string& proxyIP,
                                                                      const std::string& proxyPort,
                                                                      const std::string& proxyUser,
                                                                      const std::string& proxyPass);

  // Changing the mode rebuilds the client.
  TProxyMode ProxyMode() const;
  void SetProxyMode(TProxyMode value);
  // The custom proxy: a changed value rebuilds the client only while the mode is pmCustom. The
  // port text counts as 80 when it is not a number from 0 to 65535; user name and password are
  // sent only when both are set, and never logged.
  std::string proxyIP() const;
  void SetProxyIP(const std::string& value);
  std::string proxyPort() const;
  void SetProxyPort(const std::string& value);
  std::string proxyUser() const;
  void SetProxyUser(const std::string& value);
  std::string proxyPass() const;
  void SetProxyPass(const std::string& value);
  // A changed value rebuilds the client.
  std::string UserAgent() const;
  void SetUserAgent(const std::string& value);
  // Receives the failure warnings; may be empty.
  ILogPtr Logger() const;
  void SetLogger(ILogPtr value);
  // PEM file of the certificate authorities to trust in place of the system's (tests); a
  // changed value rebuilds the client.
  void SetCaFile(const std::string& value);

  // Downloads `url` into "<FileName>.<GUID>.tmp" beside `FileName` and moves it onto `FileName`
  // on status 200 (TFileUtils::CommitFile). Any other status or an error leaves `FileName` as it
  // was, removes the temporary file and logs "[HTTP] GetUrlFile failed: status=<code>" or
  // "[HTTP] GetUrlFile failed: <error class>: <message>". False when either argument is empty.
  bool GetUrlFile(const std::string& url, const std::string& FileName);
  // The same, for a caller that reports failures itself: nothing is logged, and `failure`
  // receives why ("HTTP status <code>", or the error's message, such as libcurl's text).
  bool GetUrlFile(const std::string& url, const std::string& FileName, std::string& failure);
  // The body of a 200 answer as UTF-8 text, decoded by the charset it declares (UTF-8 when none;
  // byte-order marks honoured); "" on any failure, logged as "[HTTP] GetUrlContent failed: ..."
  // like GetUrlFile.
  std::string GetUrlContent(const std::string& url);
  // The same without logging: a failure leaves its reason, as above, in `failure` (an answer
  // that is empty leaves `failure` empty).
  std::string GetUrlContent(const std::string& url, std::string& failure);
  // Posts `Data` (form-encoded by the caller) to "https://" + Server + Resource (a "/" put
  // between when Resource lacks it) with the headers Content-Type, Cache-Control, Pragma and,
  // when set, Referer, in this order. The body of a 200 answer decoded as in GetUrlContent,
  // else ""; nothing is logged.
  std::string WebPostData(const std::string& Server, const std::string& Resource,
                          std::string_view Data, const std::string& Referer);

 private:
  // Called with lock_ held.
  void RebuildHTTPClient();
  std::string Read(const std::string& field) const;
  // Stores a changed proxy value; rebuilds while the mode is pmCustom.
  void SetProxyValue(std::string& field, const std::string& value);
  std::shared_ptr<const THttpClient> Client() const;

  mutable std::mutex lock_;  // guards every member below
  TProxyMode proxyMode_ = TProxyMode::pmSystemSettings;
  std::string proxyIP_;
  std::string proxyPort_ = "80";
  std::string proxyUser_;
  std::string proxyPass_;
  std::string userAgent_{kDefaultUserAgent};
  std::string caFile_;
  ILogPtr logger_;
  std::shared_ptr<const THttpClient> client_;
};

}  // namespace veq
