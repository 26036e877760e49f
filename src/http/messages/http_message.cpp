#include "http/messages/http_message.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "http/messages/message_log.h"
#include "http/utils/http_utils.h"
#include "http/utils/mime_utils.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

// The first line without its line break, and the break.
std::pair<std::string_view, std::string_view> SplitLineEnd(std::string_view line) {
  std::size_t end = line.size();
  if (end > 0 && line[end - 1] == '\n') --end;
  if (end > 0 && line[end - 1] == '\r') --end;
  return {line.substr(0, end), line.substr(end)};
}

// The blank-separated words of the first line (empty words kept).
std::vector<std::string_view> Words(std::string_view status) {
  const std::string_view line = SplitLineEnd(status).first;
  std::vector<std::string_view> words;
  if (line.empty()) return words;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return words;
}

// Words(status)[index] without making the list; nullopt when the line has fewer words.
std::optional<std::string_view> Word(std::string_view status, std::size_t index) {
  std::string_view line = SplitLineEnd(status).first;
  if (line.empty()) return std::nullopt;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    line.remove_prefix(space + 1);
  }
  return line.substr(0, line.find(' '));
}

// A larger header block's buffer is not kept for the thread's next message.
constexpr std::size_t kKeptBlockCapacity = 16 * 1024;

}  // namespace

THttpMessageWrapper::THttpMessageWrapper(IPFHTTPObjectWrapper& httpWrapper,
                                         std::int64_t connectionId, bool isPartial, bool isSecure)
    : isPartial_(isPartial), connectionId_(connectionId), isSecure_(isSecure) {
  try {
    Load(httpWrapper);
  } catch (const std::exception& error) {
    THttpMessageLog::Warning("THttpMessageWrapper.Create: falling back to empty headers " +
                             THttpMessageLog::Describe(error) + " url=" + GetURL());
    headers_.LoadHeaders({});
    requestType_ = TRequestType::NotSet;
  }
  if (!content_) content_.emplace(nullptr, std::string());
}

void THttpMessageWrapper::Load(IPFHTTPObjectWrapper& httpWrapper) {
  isHttp2_ = httpWrapper.GetIsHTTPv2();
  isRequest_ = httpWrapper.GetIsRequest();
  headers_.LoadHead(httpWrapper.GetStatus(), httpWrapper.GetHeaders());
  content_.emplace(&httpWrapper, headers_.GetContentType());
  if (isHttp2_) GetHttp2StreamId();

  method_ = "GET";
  if (isHttp2_) {
    const std::string method = headers_.GetH2Method();
    if (!method.empty()) method_ = method;
  } else if (const std::optional<std::string_view> method = Word(GetStatus(), 0);
             method && !method->empty()) {
    method_ = *method;
  }

  // The parts read in place from the head, written once into the URL's buffer.
  std::string hostScratch;
  std::string pathScratch;
  std::string_view host;
  std::string_view path;
  if (isHttp2_) {
    host = headers_.ValueView(":authority", hostScratch);
    if (host.empty()) host = headers_.ValueView("host", hostScratch);
    path = headers_.ValueView(":path", pathScratch);
  } else {
    host = headers_.ValueView("host", hostScratch);
    path = Word(GetStatus(), 1).value_or("/");
  }
  // Every step after this one (rules, allowlist, HTTPS exclusions, block pages) reads the host
  // from the URL, in one spelling; the headers keep the client's.
  std::string respelled;
  if (TURLUtils::RespellHost(host, respelled)) host = respelled;
  const std::string_view protocol = isSecure_ ? "https://" : "http://";
  ownUrl_.Assign(protocol, host, path, false);

  requestType_ = isRequest_ ? DetermineRequestType(nullptr) : TRequestType::Unknown;
}

bool THttpMessageWrapper::HasContent() const {
  return content_ && content_->GetContentLength() > 0;
}

bool THttpMessageWrapper::IsDocument() const {
  return requestType_ == TRequestType::Document || requestType_ == TRequestType::SubDocument;
}

int THttpMessageWrapper::GetHttp2StreamId() {
  if (streamId_ == 0 && isHttp2_) streamId_ = THttpUtils::GetHttp2StreamId(GetStatus());
  return streamId_;
}

void THttpMessageWrapper::TUrl::Assign(std::string_view protocol, std::string_view host,
                                       std::string_view path, bool emptyPathIsRoot) {
  const bool slash = path.empty() ? emptyPathIsRoot : path.front() != '/';
  std::string text;
  text.reserve(protocol.size() + host.size() + path.size() + 1);
  text.append(protocol).append(host);
  hostAt = protocol.size();
  pathAt = text.size();
  if (slash) text.push_back('/');
  parts = std::move(text.append(path));
  asSet.reset();
}

std::string_view THttpMessageWrapper::TUrl::Stored() const {
  if (asSet) return *asSet;
  return Host().empty() ? std::string_view() : std::string_view(parts);
}

const std::string& THttpMessageWrapper::GetURL() const {
  static const std::string kNone;
  if (url_->asSet && !url_->asSet->empty()) return *url_->asSet;
  return url_->Host().empty() ? kNone : url_->parts;
}

void THttpMessageWrapper::ShareURL(const std::shared_ptr<const IHttpMessage>& other) {
  // The class is final: a type comparison, cheaper than a dynamic_cast across the bases. Through a
  // plain pointer, which typeid reads without a call.
  const IHttpMessage* given = other.get();
  const auto* message = given && typeid(*given) == typeid(THttpMessageWrapper)
                            ? static_cast<const THttpMessageWrapper*>(given)
                            : nullptr;
  if (message == nullptr) return SetURL(other ? other->GetURL() : std::string());
  if (message == this) return;
  url_ = message->url_;
  urlOwner_ = message->urlOwner_ ? message->urlOwner_ : other;
  if (url_->Protocol() == "https://") isSecure_ = true;
}

THttpMessageWrapper::TUrl& THttpMessageWrapper::OwnUrl() {
  if (url_ != &ownUrl_) {
    ownUrl_ = *url_;
    url_ = &ownUrl_;
    urlOwner_.reset();
  }
  return ownUrl_;
}

void THttpMessageWrapper::SetURL(std::string_view url) {
  if (url == url_->Stored()) return;
  TUrl& own = OwnUrl();
  urlModified_ = true;
  if (url.empty()) {
    own.asSet.emplace();
    return;
  }
  // Taken apart before anything changes: the text given may lie in the parts rewritten below.
  std::string_view rest = url.substr(0, url.find('#'));
  std::string_view protocol = own.Protocol();
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos && scheme >= 1) {
    if (EqualsIgnoreAsciiCase(rest.substr(0, scheme), "https")) {
      protocol = "https://";
      isSecure_ = true;
    } else {
      protocol = "http://";
    }
    rest.remove_prefix(scheme + 3);
  }
  // A loop, not find_first_of: that asks memchr once per character.
  const auto hostEndAt =
      std::find_if(rest.begin(), rest.end(), [](char c) { return c == '/' || c == '?'; });
  const std::size_t hostEnd = hostEndAt == rest.end()
                                  ? std::string_view::npos
                                  : static_cast<std::size_t>(hostEndAt - rest.begin());
  const std::string_view path =
      hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
  TUrl parsed;
  parsed.Assign(protocol, rest.substr(0, hostEnd), path, true);
  // The text itself only where it is not just its parts.
  if (parsed.Host().empty() || parsed.parts != url) parsed.asSet.emplace(url);
  own = std::move(parsed);

  if (!isRequest_) return;
  if (isHttp2_) {
    headers_.SetHeader(":authority", own.Host(), false);
    headers_.SetHeader(":path", own.Path(), false);
    return;
  }
  headers_.SetHeader("Host", own.Host(), false);
  std::vector<std::string_view> words = Words(GetStatus());
  if (words.size() < 2) return;
  words[1] = own.Path();
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line.push_back(' ');
    line.append(words[i]);
  }
  headers_.SetFirstLine(line.append(SplitLineEnd(GetStatus()).second));
}

std::string THttpMessageWrapper::GetHostWithoutWWW() const {
  return TURLUtils::RemoveWww(url_->Host());
}

TRequestType THttpMessageWrapper::DetermineRequestType(const IHttpMessage* requestMessage) const {
  const IHTTPHeadersPtr otherHeaders =
      requestMessage != nullptr ? requestMessage->GetHeaders() : nullptr;
  if (requestMessage != nullptr && !otherHeaders) return TRequestType::Unknown;
  // Made while loading too, before the message is shared: its own headers are taken directly.
  const IHTTPHeaders* const requestHeaders = otherHeaders ? otherHeaders.get() : &headers_;

  const auto fromUrlOrAccept = [this] {
    const TRequestType type = TMimeUtils::GetContentTypeFromUrlPath(GetURL());
    if (type != TRequestType::NotSet) return type;
    return TMimeUtils::GetContentTypeFromAcceptHeader(headers_.GetAccept(), method_);
  };

  const std::string dest = requestHeaders->GetSecFetchDest();
  if (EqualsIgnoreAsciiCase(dest, "empty")) {
    if (!isRequest_) return TRequestType::XmlHttpRequest;
    const TRequestType type = fromUrlOrAccept();
    return type == TRequestType::NotSet || type == TRequestType::Document
               ? TRequestType::XmlHttpRequest
               : type;
  }
  if (!dest.empty()) {
    const TRequestType type = TMimeUtils::GetContentTypeBySrcDest(dest);
    if (type != TRequestType::NotSet) return type;
  }

  if (!isRequest_) {
    if (TMimeUtils::IsSubdocument(*requestHeaders)) return TRequestType::SubDocument;
    if (TMimeUtils::IsWebsocket(*requestHeaders)) return TRequestType::WebSocket;
    if (TMimeUtils::IsAjaxRequest(*requestHeaders)) return TRequestType::XmlHttpRequest;
    const std::string contentType = headers_.GetContentType();
    if (!contentType.empty()) {
      if (TMimeUtils::IsHtml(contentType)) return TRequestType::Document;
      if (TMimeUtils::IsCSS(contentType)) return TRequestType::Stylesheet;
      if (TMimeUtils::IsJavascript(contentType)) return TRequestType::Script;
      if (TMimeUtils::IsImage(contentType)) return TRequestType::Image;
      if (TMimeUtils::IsFont(contentType)) return TRequestType::Font;
      if (TMimeUtils::IsMedia(contentType)) return TRequestType::Media;
      if (contentType.find("application/csp-report") != std::string::npos) {
        return TRequestType::CspReport;
      }
      if (TMimeUtils::IsJson(contentType) || TMimeUtils::IsBinary(contentType)) {
        return TRequestType::XmlHttpRequest;
      }
    }
  }

  TRequestType type;
  if (isRequest_) {
    type = fromUrlOrAccept();
  } else if (requestMessage != nullptr) {
    type = TMimeUtils::GetContentTypeFromUrlPath(requestMessage->GetURL());
  } else {
    return TRequestType::Unknown;
  }
  return type == TRequestType::NotSet ? TRequestType::XmlHttpRequest : type;
}

void THttpMessageWrapper::AdjustContentLength(std::int64_t difference) {
  const std::string value = headers_.GetContentLength();
  const std::string_view text = TStringUtils::Trim(value);
  std::int64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || length < 0) {
    return;
  }
  if (length + difference < 0) return;
  headers_.SetContentLength(std::to_string(length + difference));
}

bool THttpMessageWrapper::Post(std::int64_t connectionId, IPFHTTPObjectWrapper& httpWrapper) {
  try {
    // A modified body is written even when it is empty: an emptied body must not send the old.
    if (content_ && content_->IsModified()) {
      const std::string& body = content_->GetContentAsBytes();
      const std::int64_t oldSize = std::max<std::int64_t>(httpWrapper.GetContentSize(), 0);
      httpWrapper.SetContentBytes(body);
      if (!httpWrapper.GetIsRequest()) {
        const auto size = static_cast<std::int64_t>(body.size());
        if (content_->WasDecompressedOnLoad()) headers_.RemoveHeader("Content-Encoding");
        if (isHttp2_) {
          headers_.RemoveHeader("Content-Length");
        } else if (!httpWrapper.GetIsPartialData()) {
          headers_.SetContentLength(std::to_string(size));
        } else {
          // The kit sends the rest of the body after this part as it comes.
          AdjustContentLength(size - oldSize);
        }
      }
    }
    headers_.RemoveHeader("Alt-Svc");
    if (headers_.GetModified()) {
      // Written through one buffer per thread: every edited message comes through here.
      thread_local std::string block;
      headers_.WriteBlock(block);
      httpWrapper.SetHeaders(block);
      if (block.capacity() > kKeptBlockCapacity) std::string().swap(block);
    }
    if (urlModified_ && !isHttp2_) httpWrapper.SetStatus(GetStatus());
    if (!httpWrapper.GetIsPartialData()) {
      if (connectionId > 0) {
        httpWrapper.Post(connectionId);
      } else if (connectionId_ > 0) {
        httpWrapper.Post(connectionId_);
      }
    }
    return true;
  } catch (const std::exception& error) {
    THttpMessageLog::Warning("THttpMessageWrapper.Post failed " + THttpMessageLog::Describe(error) +
                             " url=" + GetURL());
    return false;
  }
}

IHttpMessagePtr CreateHttpMessageFromWrapper(bool isSecure, IPFHTTPObjectWrapper& httpWrapper,
                                             std::int64_t connectionId) {
  try {
    switch (httpWrapper.GetType()) {
      case PF_OBJECT_HTTP_REQUEST:
      case PF_OBJECT_HTTP_RESPONSE:
      case PF_OBJECT_HTTP2_REQUEST:
      case PF_OBJECT_HTTP2_RESPONSE:
        return std::make_shared<THttpMessageWrapper>(httpWrapper, connectionId,
                                                     httpWrapper.GetIsPartialData(), isSecure);
      default:
        return nullptr;
    }
  } catch (const std::exception& error) {
    THttpMessageLog::Warning("CreateHttpMessageFromWrapper: returning nil " +
                             THttpMessageLog::Describe(error) +
                             " connection=" + std::to_string(connectionId));
    return nullptr;
  }
}

}  // namespace veq
