/*
 * Sorts web traffic into request types and answers yes-or-no questions about content types, from
 * whatever evidence the caller has: a Content-Type, request headers, a URL's extension or an
 * Accept value. Small helpers at the top compare without regard to ASCII case and cut parameters
 * off a type; the composite checks such as IsDownloadable build on the simple ones. Many checks
 * overlap, so the order in which they are asked decides the answer. Nothing here changes state,
 * and the tables are constant.
 */
#include "http/utils/mime_utils.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

// The initializer_list only refers to its elements. They live as long as the table because the
// table is a constant built in place from braces.
struct TExtensionList {
  std::initializer_list<std::string_view> extensions;
  TRequestType type;
};

// Tested in this order.
const std::array<TExtensionList, 7> kExtensionLists = {{
    {{"jar", "swf"}, TRequestType::Object},
    {{"mp4", "flv", "avi", "m3u", "webm", "mpeg", "3gp", "3gpp", "3g2", "3gpp2", "ogg", "mov",
      "qt"},
     TRequestType::Media},
    {{"ttf", "otf", "woff", "woff2", "eot"}, TRequestType::Font},
    {{"ico", "png", "gif", "jpg", "jpeg", "webp"}, TRequestType::Image},
    {{"js", "json", "vbs", "coffee"}, TRequestType::Script},
    {{"exe", "msi", "bat", "cmd", "src"}, TRequestType::Other},
    {{"css", "less", "scss"}, TRequestType::Stylesheet},
}};

struct TDestination {
  std::string_view value;
  TRequestType type;
};

// Values are matched whole and with their case by GetContentTypeBySrcDest. One that is not listed,
// such as "empty", gives NotSet.
const TDestination kDestinations[] = {
    {"script", TRequestType::Script},       {"worker", TRequestType::Script},
    {"sharedworker", TRequestType::Script}, {"serviceworker", TRequestType::Script},
    {"audioworklet", TRequestType::Script}, {"paintworklet", TRequestType::Script},
    {"style", TRequestType::Stylesheet},    {"image", TRequestType::Image},
    {"document", TRequestType::Document},   {"frame", TRequestType::SubDocument},
    {"iframe", TRequestType::SubDocument},  {"fencedframe", TRequestType::SubDocument},
    {"audio", TRequestType::Media},         {"video", TRequestType::Media},
    {"embed", TRequestType::Object},        {"object", TRequestType::Object},
    {"font", TRequestType::Font},           {"report", TRequestType::CspReport},
    {"manifest", TRequestType::Other},
};

// Compared as prefixes of the type without its parameters. IsMedia, IsDownloadable and
// IsInspectableAppText all rely on this list to treat a playlist as text and not as sound.
const std::string_view kHlsTypes[] = {"application/vnd.apple.mpegurl", "application/x-mpegurl",
                                      "audio/mpegurl", "audio/x-mpegurl"};

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char a, char b) { return AsciiLower(a) == AsciiLower(b); }) != text.end();
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  // The length test must come first: with a text shorter than the suffix, the subtraction would
  // wrap around and substr would throw.
  return text.size() >= suffix.size() &&
         EqualsIgnoreAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view BaseType(std::string_view contentType) {
  // "text/html; charset=utf-8" gives "text/html". Without a ";" find returns npos and the whole
  // value is kept.
  return TStringUtils::Trim(contentType.substr(0, contentType.find(';')));
}

bool IsXmlApplication(std::string_view base) {
  return StartsWithIgnoreAsciiCase(base, "application/xhtml+xml") ||
         StartsWithIgnoreAsciiCase(base, "application/xml");
}

bool HasStructuredSuffix(std::string_view base) {
  // Works only on a type without parameters: "application/ld+json; charset=utf-8" ends in "utf-8",
  // so callers pass it through BaseType first.
  return EndsWithIgnoreCase(base, "+json") || EndsWithIgnoreCase(base, "+xml");
}

}  // namespace

bool TMimeUtils::IsHtml(std::string_view ct) { return StartsWithIgnoreAsciiCase(ct, "text/html"); }

bool TMimeUtils::IsCSS(std::string_view ct) { return StartsWithIgnoreAsciiCase(ct, "text/css"); }

// Searched for anywhere, because the word comes under several types: "text/javascript",
// "application/x-javascript".
bool TMimeUtils::IsJavascript(std::string_view ct) { return ContainsIgnoreCase(ct, "javascript"); }

bool TMimeUtils::IsJson(std::string_view ct) {
  return StartsWithIgnoreAsciiCase(ct, "application/json");
}

bool TMimeUtils::IsImage(std::string_view ct) { return StartsWithIgnoreAsciiCase(ct, "image/"); }

bool TMimeUtils::IsFont(std::string_view ct) { return ContainsIgnoreCase(ct, "font"); }

bool TMimeUtils::IsMedia(std::string_view ct) {
  // "audio/mpeg" is media, but "audio/mpegurl" is a playlist and is not. The exception covers only
  // the audio types; anything with "video" in it counts.
  return ContainsIgnoreCase(ct, "video") ||
         (StartsWithIgnoreAsciiCase(ct, "audio/") && !IsHlsPlaylist(ct));
}

bool TMimeUtils::IsBinary(std::string_view ct) {
  // Also true for "application/json" and other text under "application/", so IsDownloadable asks
  // this last, after it has ruled those out.
  return StartsWithIgnoreAsciiCase(ct, "application/") || StartsWithIgnoreAsciiCase(ct, "binary/");
}

bool TMimeUtils::IsHlsPlaylist(std::string_view ct) {
  const std::string_view base = BaseType(ct);
  return std::any_of(std::begin(kHlsTypes), std::end(kHlsTypes), [base](std::string_view type) {
    return StartsWithIgnoreAsciiCase(base, type);
  });
}

bool TMimeUtils::IsDownloadable(std::string_view ct) {
  const std::string_view base = BaseType(ct);
  // Playlists go first: "audio/mpegurl" and "application/vnd.apple.mpegurl" are text, and the
  // second would otherwise reach IsBinary and pass.
  if (base.empty() || IsHlsPlaylist(base)) return false;
  // Before the suffix test below, so "image/svg+xml" counts as an image and is downloadable, while
  // "application/atom+xml" is not.
  if (IsMedia(base) || IsImage(base) || IsFont(base)) return true;
  if (StartsWithIgnoreAsciiCase(base, "text/") || IsJson(base) || IsJavascript(base)) return false;
  if (IsXmlApplication(base) || HasStructuredSuffix(base)) return false;
  return IsBinary(base);
}

bool TMimeUtils::IsInspectableAppText(std::string_view ct) {
  const std::string_view base = BaseType(ct);
  if (base.empty()) return false;
  // "text/javascript" is not accepted here, as only types under "application/" are meant. The line
  // below has no such limit: "image/svg+xml" passes by its suffix, so a type can be both
  // inspectable and downloadable.
  if (StartsWithIgnoreAsciiCase(base, "application/") && (IsJson(base) || IsJavascript(base))) {
    return true;
  }
  return IsXmlApplication(base) || HasStructuredSuffix(base) || IsHlsPlaylist(base);
}

bool TMimeUtils::IsContentHtml(std::string_view text) {
  const std::string_view trimmed = TStringUtils::Trim(text);
  // Looks at one character only, so XML passes as well as HTML. The empty test must precede
  // front().
  return !trimmed.empty() && trimmed.front() == '<';
}

bool TMimeUtils::IsAjaxRequest(const IBaseHeadersList& headers) {
  // The type must open the Accept value: "application/json, text/plain" counts, "text/plain,
  // application/json" does not.
  return StartsWithIgnoreAsciiCase(headers.GetValue("accept"), "application/json") ||
         ContainsIgnoreCase(headers.GetValue("x-requested-with"), "xmlhttprequest");
}

bool TMimeUtils::IsSubdocument(const IBaseHeadersList& headers) {
  return headers.GetValue("sec-fetch-dest") == "iframe" &&
         headers.GetValue("sec-fetch-mode") == "navigate";
}

bool TMimeUtils::IsWebsocket(const IBaseHeadersList& headers) {
  if (headers.GetValue("sec-fetch-mode") == "websocket") return true;
  // Connection may hold a list, such as "keep-alive, Upgrade", so the word is searched for and not
  // compared whole.
  return ContainsIgnoreCase(headers.GetValue("connection"), "upgrade") &&
         ContainsIgnoreCase(headers.GetValue("upgrade"), "websocket");
}

bool TMimeUtils::IsNavigation(const IBaseHeadersList& requestHeaders, TRequestType requestType) {
  // When the header is present it decides alone: with "empty" the answer is false even if
  // `requestType` is Document. The type is the fallback for requests without it.
  if (requestHeaders.ContainsKey("sec-fetch-dest")) {
    const std::string dest = requestHeaders.GetValue("sec-fetch-dest");
    // A browser renders the HTML an object, embed or fenced frame loads as a nested document.
    return dest == "document" || dest == "iframe" || dest == "frame" || dest == "fencedframe" ||
           dest == "object" || dest == "embed";
  }
  return requestType == TRequestType::Document || requestType == TRequestType::SubDocument;
}

bool TMimeUtils::IsHtmlResponseCodeMethod(int code, std::string_view method) {
  // Error pages from 400 up count, since they often carry HTML. Codes such as 204, 304 and 307 do
  // not.
  const bool htmlCode = code == 200 || code == 301 || code == 302 || code == 303 || code >= 400;
  return htmlCode &&
         (EqualsIgnoreAsciiCase(method, "GET") || EqualsIgnoreAsciiCase(method, "POST"));
}

TRequestType TMimeUtils::GetContentTypeBySrcDest(std::string_view value) {
  for (const TDestination& destination : kDestinations) {
    if (destination.value == value) return destination.type;
  }
  return TRequestType::NotSet;
}

TRequestType TMimeUtils::GetContentTypeFromUrlPath(std::string_view path) {
  // The query goes first, or a dot in it would be taken for the extension's: "/app.min.js?v=2.0"
  // must give "js".
  path = path.substr(0, path.find('?'));
  // The extension as a file-path function sees it: "/" does not end the search.
  const std::size_t dot = path.find_last_of(".\\:");
  // A "\" or ":" after the last dot means there is no extension. A "/" stays in it: "/v1.2/list"
  // gives "2/list", which matches no list. The match below is exact, so "JS" gives NotSet.
  if (dot == std::string_view::npos || path[dot] != '.') return TRequestType::NotSet;
  const std::string_view extension = path.substr(dot + 1);
  for (const TExtensionList& list : kExtensionLists) {
    if (std::find(list.extensions.begin(), list.extensions.end(), extension) !=
        list.extensions.end()) {
      return list.type;
    }
  }
  return TRequestType::NotSet;
}

TRequestType TMimeUtils::GetContentTypeFromAcceptHeader(std::string_view accept,
                                                        std::string_view method) {
  // The method is compared with its case, unlike in IsHtmlResponseCodeMethod. With another method
  // an HTML Accept value goes on to the tests below.
  if (IsHtml(accept) && (method == "GET" || method == "POST")) return TRequestType::Document;
  if (IsCSS(accept)) return TRequestType::Stylesheet;
  if (IsJavascript(accept)) return TRequestType::Script;
  if (IsImage(accept)) return TRequestType::Image;
  if (IsFont(accept)) return TRequestType::Font;
  if (IsMedia(accept)) return TRequestType::Media;
  return TRequestType::NotSet;
}

TRequestType TMimeUtils::GetContentTypeFromMimeType(std::string_view mime) {
  if (TStringUtils::Trim(mime).empty()) return TRequestType::NotSet;
  // Case matters here, unlike in the Is… checks: "Image/PNG" contains none of the words and ends
  // as Other.
  const auto has = [mime](std::string_view part) { return mime.find(part) != mime.npos; };
  if (has("script")) return TRequestType::Script;
  if (has("image")) return TRequestType::Image;
  if (has("css")) return TRequestType::Stylesheet;
  if (has("audio") || has("video")) return TRequestType::Media;
  if (has("font")) return TRequestType::Font;
  if (has("html")) return TRequestType::Document;
  // A type that is present but not recognised, such as "application/json", is Other; NotSet is
  // kept for a blank one.
  return TRequestType::Other;
}

std::string TMimeUtils::getMimeTypeFromContentType(TRequestType type) {
  switch (type) {
    case TRequestType::Script:
      return "application/javascript";
    case TRequestType::Stylesheet:
      return "text/css";
    case TRequestType::Image:
      return "image/png";
    case TRequestType::Media:
      return "video/mp4";
    case TRequestType::Font:
      return "font/ttf";
    // Document, SubDocument and every type without a case of its own get HTML.
    default:
      return "text/html; charset=utf-8";
  }
}

std::string TMimeUtils::RequestTypeToStr(TRequestType type) {
  switch (type) {
    case TRequestType::Document:
      return "HTML";
    case TRequestType::SubDocument:
      return "Iframe";
    case TRequestType::Script:
      return "Script";
    case TRequestType::Stylesheet:
      return "CSS";
    case TRequestType::Object:
      return "Object";
    case TRequestType::Image:
      return "Image";
    case TRequestType::XmlHttpRequest:
      return "Ajax";
    case TRequestType::Media:
      return "Media";
    case TRequestType::Font:
      return "Font";
    case TRequestType::WebSocket:
      return "WebSocket";
    case TRequestType::Ping:
      return "Ping";
    case TRequestType::CspReport:
      return "CSP-Report";
    case TRequestType::Other:
      return "other";
    // Listed instead of a default label, so a compiler that checks switches over enums can point
    // out a type added later. Both give an empty string.
    case TRequestType::NotSet:
    case TRequestType::Unknown:
      break;
  }
  return {};
}

}  // namespace veq
