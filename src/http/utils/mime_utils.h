#pragma once
// The small decisions about content types and request types: which request type a
// Sec-Fetch-Dest value, a URL's extension, an Accept header or a MIME type stands for, and which
// content types are HTML, scripts, downloads, inspectable text or HLS playlists. Comparisons
// ignore the case of A-Z unless a method says otherwise.

#include <string>
#include <string_view>

#include "http/headers/http_headers.h"
#include "rules/url/request_type.h"

namespace veq {

class TMimeUtils {
 public:
  static bool IsHtml(std::string_view contentType);        // starts with "text/html"
  static bool IsCSS(std::string_view contentType);         // starts with "text/css"
  static bool IsJavascript(std::string_view contentType);  // contains "javascript"
  static bool IsJson(std::string_view contentType);        // starts with "application/json"
  static bool IsImage(std::string_view contentType);       // starts with "image/"
  static bool IsFont(std::string_view contentType);        // contains "font"
  // Contains "video", or starts with "audio/" and is no HLS playlist.
  static bool IsMedia(std::string_view contentType);
  static bool IsBinary(std::string_view contentType);  // "application/…" or "binary/…"
  // The base type (cut at ";", trimmed) is an Apple or MPEG URL playlist type.
  static bool IsHlsPlaylist(std::string_view contentType);
  // Media, images, fonts and binary application types, but no text, JSON, script, XML or
  // playlist.
  static bool IsDownloadable(std::string_view contentType);
  // An application type that is text worth editing: JSON, script, XML, "+json", "+xml" or a
  // playlist.
  static bool IsInspectableAppText(std::string_view contentType);
  // The trimmed text is not empty and starts with "<".
  static bool IsContentHtml(std::string_view text);

  // Request-header tests.
  static bool IsAjaxRequest(const IBaseHeadersList& headers);
  static bool IsSubdocument(const IBaseHeadersList& headers);
  static bool IsWebsocket(const IBaseHeadersList& headers);
  // A page load: Sec-Fetch-Dest is "document", "iframe", "frame", "fencedframe", "object" or
  // "embed" (the page filter takes an object's or embed's answer only in HTML); without
  // Sec-Fetch-Dest, a request typed Document or SubDocument. Fetches, scripts and CORS requests
  // never are.
  static bool IsNavigation(const IBaseHeadersList& requestHeaders, TRequestType requestType);
  // 200, 301, 302, 303 or 400 and above, for GET or POST (any case).
  static bool IsHtmlResponseCodeMethod(int code, std::string_view method);

  static TRequestType GetContentTypeBySrcDest(std::string_view value);  // case-sensitive
  // By the extension of the path (query cut off), exact and lower-case: ".JPG" is nothing.
  static TRequestType GetContentTypeFromUrlPath(std::string_view path);
  static TRequestType GetContentTypeFromAcceptHeader(std::string_view accept,
                                                     std::string_view method);
  // By case-sensitive substrings: script, image, css, audio or video, font, html; else Other.
  static TRequestType GetContentTypeFromMimeType(std::string_view mime);
  // The content type a generated body of that request type is sent with.
  static std::string getMimeTypeFromContentType(TRequestType type);
  // The filter log's name of a request type; empty for NotSet and Unknown.
  static std::string RequestTypeToStr(TRequestType type);
};

}  // namespace veq
