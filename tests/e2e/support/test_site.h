#pragma once
// The end-to-end tests' web site "www.test.example": one set of pages served over HTTP and HTTPS
// on 127.0.0.1, or on another IPv4 address inside a test's network namespace (ports of the system's
// choosing, each connection on a thread of its own, kept alive between requests), with a
// certificate from a test authority made at test time, and the same files over HTTP/2 by nghttpd.
// The kit reaches it through the configuration members that `KitConfigMembers` gives: the name
// resolved to the site's address and the authority trusted upstream.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veq::test {

class TestSite {
 public:
  static constexpr const char* kHost = "www.test.example";

  // The pages, by path.
  static constexpr const char* kIndex = "/index.html";   // a banner, /ads/x.js, a title script
  static constexpr const char* kAdScript = "/ads/x.js";  // adds <p id="ads-ran"> when it runs
  static constexpr const char* kBig = "/big.html";       // 5 MB, chunked
  static constexpr const char* kHuge = "/huge.html";     // 31 MiB, chunked
  static constexpr const char* kDownload = "/huge.bin";  // the same bytes as a download
  static constexpr const char* kGzip = "/gzip.html";     // the index page, gzip'd
  // The index page in the codings browsers also decode: "x-gzip", "gzip, gzip", "zstd"; and in
  // one they do not ("compress", the page itself).
  static constexpr const char* kXGzip = "/x-gzip.html";
  static constexpr const char* kGzipTwice = "/gzip-twice.html";
  static constexpr const char* kZstd = "/zstd.html";
  static constexpr const char* kUnknownCoding = "/compress.html";
  static constexpr const char* kCsp = "/csp.html";  // the index page under a policy
  // Script tags as the text of title, noframes (in the head), textarea and noembed, each with
  // "</head>" after it, all marked data-trap; the head's own end comes after them.
  static constexpr const char* kTextElements = "/text.html";
  // The index page with foreign content opened before its head and a style in it, never closed:
  // "<svg><mi><style>" (an SVG mi is no integration point) and "<math><title><style>" (nor is a
  // MathML title), so a browser reads the page's own tags after them as markup.
  static constexpr const char* kSvgMiStyle = "/svg-mi-style.html";
  static constexpr const char* kMathTitleStyle = "/math-title-style.html";
  // The index page after 300,000 blanks, after a comment of 300 KB, and without its doctype and
  // html tag (it begins "<head><meta"); and after 4 MiB of blanks gzip'd (a few KiB).
  static constexpr const char* kBlanksFirst = "/blanks-first.html";
  static constexpr const char* kCommentFirst = "/comment-first.html";
  static constexpr const char* kHeadFirst = "/head-first.html";
  static constexpr const char* kGzipBlanksFirst = "/gzip-blanks-first.html";
  // kHeadFirst's and kBlanksFirst's pages each in an <object type="text/html"> and an <embed>;
  // once loaded, its script shows, in its <p id="nested">, one "<tag><path>:<the banner's
  // computed display>:<manager or no-manager>" for each, sorted, space-separated.
  static constexpr const char* kNested = "/nested.html";
  // kBlanksFirst's page answered as HTTP/1.0 with a length, kept alive.
  static constexpr const char* kHttp10BlanksFirst = "/http10-blanks-first.html";
  // The index page with 1.1 MiB of text in a template at the start of its head, past the
  // editor's look-ahead; and the same gzip'd (a few KiB). A script at its end marks the body
  // data-scriptlet="true" when the scriptlet of kScriptletMark ran before it.
  static constexpr const char* kTemplatePadded = "/template-padded.html";
  static constexpr const char* kGzipTemplatePadded = "/gzip-template-padded.html";
  static constexpr const char* kScriptletMark = "data-scriptlet=\"true\"";
  // The index page in UTF-16 with its story in kUtf16Story: little-endian after its byte-order
  // mark under "charset=utf-16", and without a mark under "charset=utf-16le".
  static constexpr const char* kUtf16Marked = "/utf16-marked.html";
  static constexpr const char* kUtf16LeUnmarked = "/utf16le.html";
  static constexpr const char* kUtf16Story =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE6\x96\x87\xE5\xAD\x97";
  // A news story among ads of every kind, all under kSponsor: a script that adds an ad, an
  // image, a frame; and two ad boxes that only element hiding removes. Its script writes into
  // the title which ads show once the page has loaded (kNewsClean when none and the story with
  // its photo are there), checking again until that holds or 5 s have passed.
  static constexpr const char* kNews = "/news.html";
  // The news page under the referrer policy "no-referrer": its requests name no page, as
  // Firefox's requests to the trackers it knows do.
  static constexpr const char* kNewsWithoutReferrer = "/news-no-referrer.html";
  static constexpr const char* kSponsor = "/sponsor/";
  static constexpr const char* kSponsorScript = "/sponsor/banner.js";
  static constexpr const char* kSponsorFrame = "/sponsor/frame.html";
  static constexpr const char* kNewsClean = "ads:none content:ok";
  // A page whose own script asks the local server, with the key of the manager script's tag as
  // its own address fetched shows it, to allowlist its site, then loads again (once the server
  // tells that the lists changed, when it took the change, or answered nothing); once loaded
  // again it asks for kReport + "?result=<the reply's result>&confirm=<its confirm>&manager=<1
  // when the manager's tag is there>&keyInPage=<1 when the tag kept its key>&keyFetched=<1 when
  // the fetched copy held one>&ads=<1 when the ad script ran>&banner=<the banner's computed
  // display>", checking the banner again until it is hidden or 5 s have passed. The index page's
  // banner and ad script.
  static constexpr const char* kSelfAllowlist = "/allowlist-self.html";
  static constexpr const char* kReport = "/report";
  // A page whose script, before DOMContentLoaded, wraps WebSocket.prototype.send and
  // JSON.stringify and fetches its own address, looking for the manager's key in what passes
  // through them and in the copy; with a key it asks the local server to hide the body of its
  // host. Then (or once 5 s have passed without a key) it asks for kReport +
  // "?manager=<1 when the manager's tag is there>&seen=<how many texts passed the wrappers>&key=
  // <1 with a key>&fetched=<1 when the copy held one>&stored=<none, yes or no: whether the
  // server took the rule>".
  static constexpr const char* kStealKey = "/steal-key.html";
  // A page whose script sends kPatchTarget a request with the method "patch" as written (fetch
  // upper-cases only the methods it knows) on a connection of its own (no credentials), then
  // shows "patch:" and the answer's status in the title.
  static constexpr const char* kPatchFetch = "/patch.html";
  static constexpr const char* kPatchTarget = "/patched";

  // Stories in nested boxes, and two ads among them that only their classes tell apart (their
  // ids are made up afresh on every load, as frameworks do); the blocked ad script, which the
  // page's panel counts; and a style of the page's own that shows every button.
  static constexpr const char* kPicker = "/picker.html";
  static constexpr const char* kPickerAd = "promo-slot";
  static constexpr const char* kPickerSecondAd = "partner-offer";

  // The title the pages' script writes: the banner's computed display.
  static constexpr const char* kBannerHidden = "none";
  // The element the ad script adds, and the policy of the CSP page.
  static constexpr const char* kAdScriptMark = "id=\"ads-ran\"";
  static constexpr const char* kCspPolicy = "script-src 'self' 'nonce-site'; object-src 'none'";

  // Keys, certificates and nghttpd's files go under `folder` (ending with "/"); the servers
  // listen on `address`.
  explicit TestSite(const std::string& folder, const std::string& address = "127.0.0.1");
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  std::uint16_t HttpPort() const;
  std::uint16_t HttpsPort() const;
  std::uint16_t Http2Port() const;  // nghttpd over TLS; 0 when it did not start
  const std::string& Address() const;
  // "http://www.test.example:<port><path>", or https, or https on nghttpd's port.
  std::string HttpUrl(const std::string& path) const;
  std::string HttpsUrl(const std::string& path) const;
  std::string Http2Url(const std::string& path) const;
  // PEM of the authority that signed the site's certificates.
  const std::string& CaFile() const;
  // The site's certificate and its key (PEM files), for a test's own server under the site's name.
  std::string CertFile() const;
  std::string KeyFile() const;
  // Members of the kit's configuration object: "resolverOverrides" (the name, with and without
  // a trailing dot), "extraCaFile",
  // "allowedUpstreamRanges" (loopback, the site's address, and 198.51.100.0/24).
  std::string KitConfigMembers() const;
  // The targets the HTTP/1.1 servers have answered, in order.
  std::vector<std::string> Served() const;

  // The page bodies as they leave the origin (before any encoding).
  static std::string IndexPage();
  static std::string AdScript();
  static std::string NewsPage(bool withoutReferrer = false);
  static std::string TextElementsPage();
  static std::string SelfAllowlistPage();
  static std::string StealKeyPage();
  static std::string PatchFetchPage();
  static std::string PickerPage();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veq::test
