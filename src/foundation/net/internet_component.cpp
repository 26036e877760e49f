/*
 * Fetches web addresses into files or as text and posts forms, for callers that want a plain
 * result instead of exceptions. The component keeps its settings and a shared client under one
 * mutex. A setter that changes something the client uses builds a new client, and a request takes
 * a counted reference to the current one and then runs without the lock. Downloads go through two
 * helpers that turn errors and statuses other than 200 into a failure record, which the public
 * methods either log or hand back as text. Text bodies are decoded by their declared charset,
 * while files receive the body as the client delivers it.
 */
#include "foundation/net/internet_component.h"

#include <unistd.h>

#include <charconv>
#include <optional>

#include "foundation/exceptions.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/unique_fd.h"
#include "foundation/guid.h"
#include "foundation/net/content_type.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

constexpr long kDefaultProxyPort = 80;

// The whole text must be one number: "8080" gives 8080, while "", " 8080" and "8080x" give 80,
// because from_chars skips no blanks and stops short of the end at the x. "70000" parses but is
// out of range, so it gives 80 as well; "0" is accepted and passed on.
long ParseProxyPort(const std::string& text) {
  long port = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, port);
  if (error != std::errc() || rest != end || port < 0 || port > 65535) return kDefaultProxyPort;
  return port;
}

// A body as text by the charset its answer declares; UTF-8 (and whatever DecodeText makes of
// bytes that are not) when it declares none, or one the C library does not know.
std::string DecodeBody(std::string_view body, std::string_view contentType) {
  const std::string charset = ContentTypeCharset(contentType);
  // UTF-8 in any letter case needs no conversion and goes straight to DecodeText, which also takes
  // the body when DecodeCharset yields nothing.
  if (!charset.empty() && !EqualsIgnoreAsciiCase(charset, "utf-8")) {
    if (std::optional<std::string> text = DecodeCharset(body, charset)) return std::move(*text);
  }
  return DecodeText(body);
}

// Why a request failed: the answer's status when one came, else the error.
struct TFailure {
  // 0 means that no status was recorded and that the two texts below hold the reason; Reason and
  // Warn both test this field first.
  long status = 0;
  std::string errorClass;
  std::string message;

  static TFailure Of(const std::exception& error) {
    return {0, ExceptionClassName(error), error.what()};
  }
  // For the caller's own report.
  std::string Reason() const {
    return status != 0 ? "HTTP status " + std::to_string(status) : message;
  }
  // The client's own warning: "<what> failed: status=404" or "... failed: <class>: <message>".
  void Warn(const ILogPtr& logger, std::string_view what) const {
    if (!logger) return;
    logger->Warning(
        "[HTTP] " + std::string(what) + " failed: " +
        (status != 0 ? "status=" + std::to_string(status) : errorClass + ": " + message));
  }
};

// The temporary file of a download, created when the first byte of a 200 body arrives (or at
// the end, for an empty body) and removed unless it was committed.
class TDownloadFile {
 public:
  // Stores only the name. Nothing touches the disk before Open, so an answer such as 404, whose
  // body never reaches the sink, leaves no file to remove.
  explicit TDownloadFile(std::string path) : path_(std::move(path)) {}
  ~TDownloadFile() {
    // Only a file this object created is removed; when Open failed, or once Commit has moved the
    // file away, the path is left alone.
    if (created_ && !committed_) ::unlink(path_.c_str());
  }
  // A copy would unlink the same path again, perhaps while the other object is still writing to
  // it.
  TDownloadFile(const TDownloadFile&) = delete;
  TDownloadFile& operator=(const TDownloadFile&) = delete;

  // False after an error, which Check() then raises.
  bool Write(std::string_view chunk) {
    // The first error number is kept, and later chunks are then refused without touching the file.
    if (error_ == 0 && Open()) error_ = file_.WriteAll(chunk);
    return error_ == 0;
  }
  void Check() const {
    if (error_ != 0) throw VeqOSException(error_, "Can't write " + path_);
  }
  // Closes the file before moving it, because a write error may surface only at close; Check then
  // throws before `target` is touched. committed_ is set last, so when CommitFile throws, the
  // destructor still removes the temporary file.
  void Commit(const std::string& target) {
    if (Open()) error_ = file_.Close();
    Check();
    TFileUtils::CommitFile(path_, target);
    committed_ = true;
  }

 private:
  // Called by Write and Commit alike; after the first success it just answers true, so the file is
  // truncated once and later chunks append to what is there.
  bool Open() {
    if (created_) return true;
    file_ = TUniqueFd(path_, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file_.Valid()) {
      error_ = errno;
      return false;
    }
    created_ = true;
    return true;
  }

  const std::string path_;
  TUniqueFd file_;
  bool created_ = false;
  bool committed_ = false;
  int error_ = 0;
};

// Leaves `failure` untouched on success. `file` lives inside the outer try, so a throw destroys
// it, and with it an uncommitted temporary file, before the handler fills `failure`.
bool DownloadFile(const THttpClient& client, const std::string& url, const std::string& FileName,
                  TFailure& failure) {
  try {
    // The GUID gives each download its own temporary file, so two downloads onto the same FileName
    // don't write into each other's.
    TDownloadFile file(FileName + "." + NewGuidText() + ".tmp");
    THttpClient::TAnswer answer;
    try {
      answer = client.Get(url, [&file](std::string_view chunk) { return file.Write(chunk); });
    } catch (const VeqHttpException&) {
      file.Check();  // a failed write aborts the transfer: report the file's error
      throw;
    }
    if (answer.Status != 200) {
      failure = {answer.Status, {}, {}};
      return false;
    }
    file.Commit(FileName);
    return true;
  } catch (const std::exception& error) {
    failure = TFailure::Of(error);
    return false;
  }
}

// Collects the whole body in memory. An empty 200 answer gives an optional that holds "", which
// keeps it apart from nullopt, the mark of a failure.
std::optional<std::string> DownloadContent(const THttpClient& client, const std::string& url,
                                           TFailure& failure) {
  try {
    std::string body;
    const THttpClient::TAnswer answer = client.Get(url, [&body](std::string_view chunk) {
      body.append(chunk);
      return true;
    });
    if (answer.Status != 200) {
      failure = {answer.Status, {}, {}};
      return std::nullopt;
    }
    return DecodeBody(body, answer.ContentType);
  } catch (const std::exception& error) {
    failure = TFailure::Of(error);
    return std::nullopt;
  }
}

}  // namespace

// RebuildHTTPClient relies on lock_ being held. From here on client_ is never null, so the
// requests dereference Client() without a test.
TVEQInternetComponent::TVEQInternetComponent() {
  std::lock_guard guard(lock_);
  RebuildHTTPClient();
}

TVEQInternetComponent::~TVEQInternetComponent() = default;

std::unique_ptr<TVEQInternetComponent> TVEQInternetComponent::CreateSystemSettingsConnection() {
  return std::make_unique<TVEQInternetComponent>();
}

std::unique_ptr<TVEQInternetComponent> TVEQInternetComponent::CreateDirectConnection() {
  auto component = std::make_unique<TVEQInternetComponent>();
  component->SetProxyMode(TProxyMode::pmDirect);
  return component;
}

std::unique_ptr<TVEQInternetComponent> TVEQInternetComponent::CreateProxyConnection(
    const std::string& proxyIP, const std::string& proxyPort, const std::string& proxyUser,
    const std::string& proxyPass) {
  auto component = std::make_unique<TVEQInternetComponent>();
  {
    // The mode is still pmSystemSettings, so storing these values needs no new client yet. The
    // block must end before SetProxyMode, which locks the same non-recursive mutex and would
    // deadlock.
    std::lock_guard guard(component->lock_);
    component->proxyIP_ = proxyIP;
    component->proxyPort_ = proxyPort;
    component->proxyUser_ = proxyUser;
    component->proxyPass_ = proxyPass;
  }
  // A new component is not in pmCustom, so this always counts as a change and builds one client
  // with all four values.
  component->SetProxyMode(TProxyMode::pmCustom);
  return component;
}

TProxyMode TVEQInternetComponent::ProxyMode() const {
  std::lock_guard guard(lock_);
  return proxyMode_;
}

void TVEQInternetComponent::SetProxyMode(TProxyMode value) {
  std::lock_guard guard(lock_);
  // Setting the same mode again keeps the client, and with it the cookies gathered so far.
  if (proxyMode_ == value) return;
  proxyMode_ = value;
  RebuildHTTPClient();
}

std::string TVEQInternetComponent::proxyIP() const { return Read(proxyIP_); }
void TVEQInternetComponent::SetProxyIP(const std::string& value) { SetProxyValue(proxyIP_, value); }
std::string TVEQInternetComponent::proxyPort() const { return Read(proxyPort_); }
void TVEQInternetComponent::SetProxyPort(const std::string& value) {
  SetProxyValue(proxyPort_, value);
}
std::string TVEQInternetComponent::proxyUser() const { return Read(proxyUser_); }
void TVEQInternetComponent::SetProxyUser(const std::string& value) {
  SetProxyValue(proxyUser_, value);
}
std::string TVEQInternetComponent::proxyPass() const { return Read(proxyPass_); }
void TVEQInternetComponent::SetProxyPass(const std::string& value) {
  SetProxyValue(proxyPass_, value);
}

// The getters pass their member by reference; the copy for the caller is made here, before the
// guard releases the lock.
std::string TVEQInternetComponent::Read(const std::string& field) const {
  std::lock_guard guard(lock_);
  return field;
}

// Outside pmCustom the value only waits in its field: a port "3128" set under pmDirect reaches a
// client when SetProxyMode switches to pmCustom. Within pmCustom each changed value builds a
// client of its own, so changing all four one by one builds four.
void TVEQInternetComponent::SetProxyValue(std::string& field, const std::string& value) {
  std::lock_guard guard(lock_);
  if (field == value) return;
  field = value;
  if (proxyMode_ == TProxyMode::pmCustom) RebuildHTTPClient();
}

std::string TVEQInternetComponent::UserAgent() const { return Read(userAgent_); }

void TVEQInternetComponent::SetUserAgent(const std::string& value) {
  std::lock_guard guard(lock_);
  if (userAgent_ == value) return;
  userAgent_ = value;
  RebuildHTTPClient();
}

ILogPtr TVEQInternetComponent::Logger() const {
  std::lock_guard guard(lock_);
  return logger_;
}

void TVEQInternetComponent::SetLogger(ILogPtr value) {
  std::lock_guard guard(lock_);
  // No rebuild is needed, since the client does not hold the logger.
  logger_ = std::move(value);
}

void TVEQInternetComponent::SetCaFile(const std::string& value) {
  std::lock_guard guard(lock_);
  if (caFile_ == value) return;
  caFile_ = value;
  RebuildHTTPClient();
}

// Reads the fields, so a setter must store its new value before calling this. Replacing client_
// drops only the component's own reference; a request that already took the old client keeps it
// alive until it ends.
void TVEQInternetComponent::RebuildHTTPClient() {
  THttpClientSettings settings;
  settings.ProxyMode = proxyMode_;
  if (proxyMode_ == TProxyMode::pmCustom) {
    settings.ProxyHost = proxyIP_;
    settings.ProxyPort = ParseProxyPort(proxyPort_);
    settings.ProxyUser = proxyUser_;
    settings.ProxyPassword = proxyPass_;
  }
  settings.UserAgent = userAgent_;
  settings.CaFile = caFile_;
  client_ = std::make_shared<const THttpClient>(std::move(settings));
}

// Holds the lock just long enough to copy the pointer; were it held for the transfer, every getter
// and setter would wait for a slow server.
std::shared_ptr<const THttpClient> TVEQInternetComponent::Client() const {
  std::lock_guard guard(lock_);
  return client_;
}

bool TVEQInternetComponent::GetUrlFile(const std::string& url, const std::string& FileName) {
  if (url.empty() || FileName.empty()) return false;
  TFailure failure;
  // The pointer returned by Client() lives until the whole condition is evaluated, so the client
  // outlasts the transfer even if a setter replaces it meanwhile.
  if (DownloadFile(*Client(), url, FileName, failure)) return true;
  failure.Warn(Logger(), "GetUrlFile");
  return false;
}

bool TVEQInternetComponent::GetUrlFile(const std::string& url, const std::string& FileName,
                                       std::string& failure) {
  // Cleared first, so that a reason left from an earlier call can't be taken for this one's.
  failure.clear();
  if (url.empty() || FileName.empty()) {
    failure = "no address or file";
    return false;
  }
  TFailure why;
  if (DownloadFile(*Client(), url, FileName, why)) return true;
  failure = why.Reason();
  return false;
}

std::string TVEQInternetComponent::GetUrlContent(const std::string& url) {
  if (url.empty()) return {};
  TFailure failure;
  if (std::optional<std::string> body = DownloadContent(*Client(), url, failure)) {
    return std::move(*body);
  }
  failure.Warn(Logger(), "GetUrlContent");
  return {};
}

std::string TVEQInternetComponent::GetUrlContent(const std::string& url, std::string& failure) {
  failure.clear();
  if (url.empty()) {
    failure = "no address";
    return {};
  }
  TFailure why;
  if (std::optional<std::string> body = DownloadContent(*Client(), url, why)) {
    return std::move(*body);
  }
  failure = why.Reason();
  return {};
}

std::string TVEQInternetComponent::WebPostData(const std::string& Server,
                                               const std::string& Resource, std::string_view Data,
                                               const std::string& Referer) {
  if (Server.empty() || Resource.empty()) return {};
  // front() needs a non-empty Resource, which the test above ensures. "a/b" is joined as "/a/b",
  // and "/a/b" is taken as it stands.
  const std::string url = "https://" + Server + (Resource.front() == '/' ? "" : "/") + Resource;
  std::vector<std::string> headers = {"Content-Type: application/x-www-form-urlencoded",
                                      "Cache-Control: no-cache, no-store, must-revalidate",
                                      "Pragma: no-cache"};
  if (!Referer.empty()) headers.push_back("Referer: " + Referer);
  try {
    std::string body;
    const THttpClient::TAnswer answer =
        Client()->Post(url, headers, Data, [&body](std::string_view chunk) {
          body.append(chunk);
          return true;
        });
    // Another status, an error and an empty 200 body all give "", so the caller can't tell them
    // apart.
    return answer.Status == 200 ? DecodeBody(body, answer.ContentType) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace veq
