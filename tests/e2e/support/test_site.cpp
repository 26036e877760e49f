/*
 * Serves the end-to-end tests' pages under one host name over HTTP, HTTPS and HTTP/2. For the
 * first two, a listener's thread gives each accepted connection a thread of its own, which reads a
 * request, records its target and writes the answer chosen by path. HTTP/2 is left to nghttpd with
 * two fixed files. Scripts in several pages tell what the browser made of them, in the title, in
 * the document or by a request to /report that lands in the record. Large bodies are built once,
 * on first use, and then shared by the connection threads.
 */
#include "tests/e2e/support/test_site.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "tests/kit/protocol/nghttpd_site.h"
#include "tests/kit/protocol/tls_origin.h"
#include "tests/support/compress.h"
#include "tests/support/loopback_listener.h"

namespace veq::test {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// The inline script that reports the banner's computed display in the title until it is hidden.
std::string Page(const std::string& title, const std::string& nonce) {
  // The nonce follows "<script" directly, so it must be empty or start with a space. The script
  // looks at most 200 times, 25 ms apart, so after about 5 s the title stays at the last display
  // seen, such as "block".
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head>\n<body>\n<div class=\"banner\">Advertisement</div>\n"
         "<p>Test site content.</p>\n<script src=\"/ads/x.js\"></script>\n<script" +
         nonce +
         ">\n(function () {\n  var tries = 0;\n  function report() {\n"
         "    var display = getComputedStyle(document.querySelector('.banner')).display;\n"
         "    document.title = display;\n"
         "    if (display !== 'none' && ++tries < 200) setTimeout(report, 25);\n  }\n"
         "  report();\n})();\n</script>\n</body></html>\n";
}

// A page of about `size` bytes, in paragraphs.
std::string LargePage(std::size_t size) {
  std::string page = "<!DOCTYPE html>\n<html><head><title>large</title></head><body>\n";
  // The loop adds whole lines, so the page may pass the size by nearly one line, some 36 bytes
  // once the numbers have six digits; the spare 64 take that without another allocation.
  page.reserve(size + 64);
  for (std::size_t line = 0; page.size() < size; ++line) {
    page += "<p>Line " + std::to_string(line) + " of a large page.</p>\n";
  }
  return page + "</body></html>\n";
}

// The index page with foreign content opened before its head (kSvgMiStyle, kMathTitleStyle);
// none for another path.
std::optional<std::string> ForeignContentPage(const std::string& path) {
  // An mi in SVG and a title in MathML are plain foreign elements; only mi in MathML and title in
  // SVG would bring the parser back to HTML content. So the style is foreign too, and what follows
  // it is read as tags, not as style text.
  const char* opened = path == TestSite::kSvgMiStyle       ? "<svg><mi><style>"
                       : path == TestSite::kMathTitleStyle ? "<math><title><style>"
                                                           : nullptr;
  if (opened == nullptr) return std::nullopt;
  std::string page = TestSite::IndexPage();
  page.insert(page.find("<html>") + 6, opened);
  return page;
}

// The index page with something before its start (kBlanksFirst, kCommentFirst) or without its
// start (kHeadFirst); none for another path.
std::optional<std::string> UnstartedPage(const std::string& path) {
  const std::string page = TestSite::IndexPage();
  // The first tag comes only after 300,000 blanks here, and after a comment of 300,007 bytes
  // below, so whoever looks for the page's start must look that far.
  if (path == TestSite::kBlanksFirst) return std::string(300000, ' ') + page;
  if (path == TestSite::kCommentFirst) return "<!--" + std::string(300000, '-') + "-->" + page;
  if (path == TestSite::kHeadFirst) return page.substr(page.find("<head>"));
  return std::nullopt;
}

// The index page with a padded template in its head (kTemplatePadded).
std::string TemplatePaddedPage() {
  std::string page = TestSite::IndexPage();
  // A template's content is inert, so the page looks the same while its title and body move
  // 1,126,400 bytes back, past 1 MiB.
  page.insert(page.find("<title>"), "<template>" + std::string(1100 * 1024, 'x') + "</template>");
  page.insert(page.find("</body>"),
              "<script>document.body.setAttribute('data-scriptlet', "
              "String(window.veqScriptletRan));</script>\n");
  return page;
}

// The index page with kUtf16Story in UTF-16 little-endian, after a byte-order mark or not.
std::string Utf16Page(bool marked) {
  // The meta tag still says utf-8; the byte-order mark or the charset in the Content-Type header
  // has to win over it for the text to be read.
  std::string page = TestSite::IndexPage();
  page.insert(page.find("</p>"), std::string(" ") + TestSite::kUtf16Story);
  std::string bytes = marked ? "\xFF\xFE" : "";
  for (const char16_t unit : Utf8ToUtf16(page)) {
    // Low byte first: "<" becomes 3C 00.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// kNested's page: the unstarted pages as nested documents, which its script reads.
std::string NestedPage() {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>nested</title></head>\n"
      "<body>\n";
  for (const char* tag : {"object", "embed"}) {
    for (const char* path : {TestSite::kHeadFirst, TestSite::kBlanksFirst}) {
      page += std::string("object") == tag
                  ? std::string("<object type=\"text/html\" data=\"") + path + "\"></object>\n"
                  : std::string("<embed type=\"text/html\" src=\"") + path + "\">\n";
    }
  }
  // The load event waits for the nested documents, which share the page's origin, so the script
  // may read into them. Each frame gives one entry, such as "embed/x.html:none:manager", and
  // sorting makes the text independent of the frames' order.
  return page + R"(<p id="nested">waiting</p>
<script>
window.addEventListener('load', function () {
  var seen = [];
  for (var i = 0; i < window.frames.length; i++) {
    var nested = window.frames[i];
    var banner = nested.document.querySelector('.banner');
    var manager = nested.document.querySelector('script[src*="/manager.js?"]');
    seen.push(nested.frameElement.tagName.toLowerCase() + nested.location.pathname + ':' +
              (banner ? nested.getComputedStyle(banner).display : 'no-banner') + ':' +
              (manager ? 'manager' : 'no-manager'));
  }
  document.getElementById('nested').textContent = seen.sort().join(' ');
});
</script>
</body></html>
)";
}

const std::string& BigPage() {
  // A local static is built once even when several connection threads ask together, and is only
  // read afterwards, so it needs no lock.
  static const std::string page = LargePage(5 * 1000 * 1000);
  return page;
}

const std::string& HugePage() {
  static const std::string page = LargePage(31 * 1024 * 1024);
  return page;
}

// The text coded by each coding in turn.
std::string Coded(std::string text, std::initializer_list<TCoding> codings) {
  // The first coding listed is applied first, the order in which Content-Encoding names them; with
  // gzip twice, the second pass packs the first one's output.
  for (const TCoding coding : codings) {
    const std::vector<std::uint8_t> bytes = Compress(text, coding);
    text.assign(bytes.begin(), bytes.end());
  }
  return text;
}

struct CodedPage {
  const char* Path;
  const char* Coding;  // the Content-Encoding value
  std::string Body;
};

const std::vector<CodedPage>& CodedPages() {
  // All bodies are made when the table is first looked at, which any request that gets this far
  // down Respond's chain does, even one that ends as a 404. The "compress" entry holds the plain
  // page under that name, and the gzip page with blanks first unpacks to 4,194,304 blanks before
  // its first tag.
  static const std::vector<CodedPage> pages = {
      {TestSite::kGzip, "gzip", Coded(TestSite::IndexPage(), {TCoding::Gzip})},
      {TestSite::kXGzip, "x-gzip", Coded(TestSite::IndexPage(), {TCoding::Gzip})},
      {TestSite::kGzipTwice, "gzip, gzip",
       Coded(TestSite::IndexPage(), {TCoding::Gzip, TCoding::Gzip})},
      {TestSite::kZstd, "zstd", Coded(TestSite::IndexPage(), {TCoding::Zstd})},
      {TestSite::kUnknownCoding, "compress", TestSite::IndexPage()},
      {TestSite::kGzipBlanksFirst, "gzip",
       Coded(std::string(4 << 20, ' ') + TestSite::IndexPage(), {TCoding::Gzip})},
      {TestSite::kGzipTemplatePadded, "gzip", Coded(TemplatePaddedPage(), {TCoding::Gzip})},
  };
  return pages;
}

// An image of the given size, which the news page's script tells by its natural width.
std::string Picture(int width, int height, const char* colour) {
  // The news page's script accepts the photo only at a natural width of 200 and the ad image only
  // at 300, so a picture of another width put in its place does not pass for it.
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\"><rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" + colour + "\"/></svg>\n";
}

struct StaticFile {
  const char* Path;
  const char* Type;
  std::string Body;
};

// The news page's other files: its photo and the ads, each of which shows when it loads.
const std::vector<StaticFile>& NewsFiles() {
  // The news page names these files literally in its HTML, and its script looks for the ids
  // script-ad and frame-ad: change them together.
  static const std::vector<StaticFile> files = {
      {"/media/photo.svg", "image/svg+xml", Picture(200, 120, "#36c")},
      {TestSite::kSponsorScript, "text/javascript",
       "document.body.insertAdjacentHTML('beforeend', "
       "'<div id=\"script-ad\">Sponsored by a script</div>');\n"},
      {"/sponsor/banner.svg", "image/svg+xml", Picture(300, 50, "#fc0")},
      {TestSite::kSponsorFrame, "text/html",
       "<!DOCTYPE html>\n<html><body><p id=\"frame-ad\">Sponsored frame</p></body></html>\n"},
  };
  return files;
}

// One accepted connection, plain or over TLS.
class Stream {
 public:
  // Owns neither the socket nor the SSL object; Serve releases both. A null ssl means plain HTTP.
  Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  int Read(char* buffer, int size) {
    return ssl_ != nullptr
               ? SSL_read(ssl_, buffer, size)
               : static_cast<int>(::recv(fd_, buffer, static_cast<std::size_t>(size), 0));
  }
  // False once the peer is gone.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      // One call may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
      // keeps a vanished peer from raising SIGPIPE over plain HTTP; SSL_write has no such flag, so
      // Serve blocks the signal in its thread.
      const long sent = ssl_ != nullptr
                            ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                            : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

struct Request {
  std::string Method;
  std::string Target;
  bool Close = false;
};

// Reads one request head (and skips a body of known length); false at the connection's end.
bool ReadRequest(Stream& stream, std::string& pending, Request& request) {
  char buffer[4096];
  std::size_t end;
  // One read may bring the end of this head, its body and the start of the next request. What is
  // left over stays in pending for the next call, so the caller must keep the same string for the
  // whole connection.
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    const int n = stream.Read(buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string head = pending.substr(0, end);
  pending.erase(0, end + 4);
  const std::size_t space1 = head.find(' ');
  // Without a first space, npos + 1 wraps round to 0 and this search finds nothing either; both
  // are tested before use.
  const std::size_t space2 = head.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) return false;
  request.Method = head.substr(0, space1);
  // "GET /ads/x.js HTTP/1.1" has its spaces at 3 and 13, so the target is the 9 characters from 4.
  request.Target = head.substr(space1 + 1, space2 - space1 - 1);
  // The default by version: 1.0 closes, 1.1 stays open. A Connection field found in the loop below
  // overrides it.
  request.Close = head.compare(space2 + 1, 8, "HTTP/1.0") == 0;
  std::size_t bodySize = 0;
  // The head was cut off before its blank line, so the last field has no line end: next is then
  // npos, substr takes what is left, and the loop ends.
  for (std::size_t line = head.find("\r\n"); line != std::string::npos;) {
    const std::size_t next = head.find("\r\n", line + 2);
    const std::string field = head.substr(line + 2, next - line - 2);
    const std::size_t colon = field.find(':');
    const std::string name = field.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : field.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (EqualsIgnoreAsciiCase(name, "Connection"))
      request.Close = EqualsIgnoreAsciiCase(value, "close");
    if (EqualsIgnoreAsciiCase(name, "Content-Length")) bodySize = std::stoul(value);
    line = next;
  }
  // Part of the body may have come in with the head, so only the missing bytes are read. The body
  // is then dropped, which leaves pending at the next request.
  while (pending.size() < bodySize) {
    const int n = stream.Read(buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  pending.erase(0, bodySize);
  return true;
}

// Answers the request; false once the peer is gone.
bool Respond(Stream& stream, const Request& request) {
  // Only the choice of the answer ignores the query. Serve records the whole target, so the values
  // a page sends to /report can be read from Served().
  const std::string path = request.Target.substr(0, request.Target.find('?'));
  const bool head = request.Method == "HEAD";
  std::string headers = "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\n";
  if (request.Close) headers += "Connection: close\r\n";
  const std::string* chunked = path == TestSite::kBig    ? &BigPage()
                               : path == TestSite::kHuge ? &HugePage()
                                                         : nullptr;
  if (chunked != nullptr) {
    if (!stream.Write(headers + "Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n")) {
      return false;
    }
    if (head) return true;
    char size[32];
    // The loop ends when offset reaches the size, so it never writes an empty chunk, which would
    // tell the client that the body is over.
    for (std::size_t offset = 0; offset < chunked->size(); offset += kChunkBytes) {
      const std::string_view chunk = std::string_view(*chunked).substr(offset, kChunkBytes);
      // Sizes are hexadecimal: a full chunk of 65,536 bytes starts with the line "10000". The big
      // page, a little over 5,000,000 bytes, takes 76 of these and a shorter one.
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      if (!stream.Write(size) || !stream.Write(chunk) || !stream.Write("\r\n")) return false;
    }
    return stream.Write("0\r\n\r\n");
  }
  if (path == TestSite::kDownload) {
    const std::string& bytes = HugePage();
    return stream.Write(headers + "Content-Type: application/octet-stream\r\nContent-Length: " +
                        std::to_string(bytes.size()) + "\r\n\r\n") &&
           (head || stream.Write(bytes));
  }
  std::string body;
  // The first branch that fits wins. Each sets its own header fields and the body; the length and
  // the blank line follow after the chain, once the body is final. The HTTP/1.0 and 404 branches
  // start the headers anew, so the fields set above are not in their answers.
  if (path == "/" || path == TestSite::kIndex) {
    headers += "Content-Type: text/html\r\n";
    body = TestSite::IndexPage();
  } else if (path == TestSite::kAdScript) {
    headers += "Content-Type: text/javascript\r\n";
    body = TestSite::AdScript();
  } else if (path == TestSite::kTextElements) {
    headers += "Content-Type: text/html\r\n";
    body = TestSite::TextElementsPage();
  } else if (const std::optional<std::string> foreign = ForeignContentPage(path)) {
    headers += "Content-Type: text/html\r\n";
    body = *foreign;
  } else if (const std::optional<std::string> unstarted = UnstartedPage(path)) {
    headers += "Content-Type: text/html\r\n";
    body = *unstarted;
  } else if (path == TestSite::kUtf16Marked || path == TestSite::kUtf16LeUnmarked) {
    const bool marked = path == TestSite::kUtf16Marked;
    headers += marked ? "Content-Type: text/html; charset=utf-16\r\n"
                      : "Content-Type: text/html; charset=utf-16le\r\n";
    body = Utf16Page(marked);
  } else if (path == TestSite::kTemplatePadded) {
    headers += "Content-Type: text/html\r\n";
    body = TemplatePaddedPage();
  } else if (path == TestSite::kNested) {
    headers += "Content-Type: text/html\r\n";
    body = NestedPage();
  } else if (path == TestSite::kHttp10BlanksFirst) {
    // The status line itself must say HTTP/1.0; keep-alive is stated because a 1.0 connection
    // otherwise ends with the answer.
    headers = "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Type: text/html\r\n";
    body = *UnstartedPage(TestSite::kBlanksFirst);
  } else if (path == TestSite::kSelfAllowlist) {
    headers += "Content-Type: text/html\r\n";
    body = TestSite::SelfAllowlistPage();
  } else if (path == TestSite::kStealKey) {
    headers += "Content-Type: text/html\r\n";
    body = TestSite::StealKeyPage();
  } else if (path == TestSite::kPatchFetch) {
    headers += "Content-Type: text/html\r\n";
    body = TestSite::PatchFetchPage();
  } else if (path == TestSite::kPicker) {
    headers += "Content-Type: text/html\r\n";
    body = TestSite::PickerPage();
  } else if (path == TestSite::kPatchTarget) {
    headers += "Content-Type: text/plain\r\n";
    // Sends the method back letter for letter, so a change of its case on the way shows.
    body = request.Method;
  } else if (path == TestSite::kNews || path == TestSite::kNewsWithoutReferrer) {
    headers += "Content-Type: text/html\r\n";
    body = TestSite::NewsPage(path == TestSite::kNewsWithoutReferrer);
  } else if (const auto file = std::find_if(NewsFiles().begin(), NewsFiles().end(),
                                            [&](const StaticFile& f) { return path == f.Path; });
             file != NewsFiles().end()) {
    headers += "Content-Type: " + std::string(file->Type) + "\r\n";
    body = file->Body;
  } else if (const auto coded = std::find_if(CodedPages().begin(), CodedPages().end(),
                                             [&](const CodedPage& p) { return path == p.Path; });
             coded != CodedPages().end()) {
    headers +=
        "Content-Type: text/html\r\nContent-Encoding: " + std::string(coded->Coding) + "\r\n";
    body = coded->Body;
  } else if (path == TestSite::kCsp) {
    headers +=
        "Content-Type: text/html\r\nContent-Security-Policy: " + std::string(TestSite::kCspPolicy) +
        "\r\n";
    body = Page("waiting", " nonce=\"site\"");
  } else {
    headers = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
    body = "not found";
  }
  // Counts the bytes after coding, as they go over the wire; HEAD gets the same number without the
  // body.
  headers += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return stream.Write(head ? headers : headers + body);
}

}  // namespace

// One transport's listener: each connection on a thread of its own until the server stops.
class PageServer {
 public:
  // A null context makes this a plain HTTP listener; any other must outlive the server. The record
  // function is called from several connection threads at once, so it has to do its own locking.
  PageServer(const std::string& address, SSL_CTX* context,
             std::function<void(const std::string&)> record)
      : context_(context), record_(std::move(record)) {
    listenFd_ = ListenOnAddress(address, port_, "test site", 64);
    // Accept waits in poll without a time limit; the destructor ends that wait with a byte in this
    // pipe.
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("test site: no pipe");
    thread_ = std::thread([this] { Accept(); });
  }
  ~PageServer() {
    {
      // Shutting the sockets down makes reads and writes under way in the Serve threads return, so
      // that they can be joined. The lock must be free again before the joins, because each Serve
      // takes it on its way out.
      std::lock_guard guard(lock_);
      stopping_ = true;
      for (const int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    (void)!::write(wake_[1], "x", 1);
    // Once the accepting thread has ended nobody adds connections, so the list can be walked
    // without the lock.
    thread_.join();
    for (std::thread& connection : connections_) connection.join();
    for (const int fd : {listenFd_, wake_[0], wake_[1]}) ::close(fd);
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  void Accept() {
    for (;;) {
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard guard(lock_);
      // A connection accepted before the destructor took the lock may get here only after it. It
      // has then missed the round of shutdowns, and a thread serving it could keep the destructor
      // waiting.
      if (stopping_) {
        ::close(fd);
        return;
      }
      clients_.insert(fd);
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  void Serve(int fd) {
    // A client that hangs up while SSL_write sends must not end the test program.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The mask holds for this thread alone. SSL_write to a vanished peer then fails with an error,
    // which Stream::Write turns into false.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    SSL* ssl = context_ != nullptr ? SSL_new(context_) : nullptr;
    if (ssl != nullptr) SSL_set_fd(ssl, fd);
    Stream stream(fd, ssl);
    // A failed handshake goes straight to the clean-up, so nothing of it is recorded.
    if (ssl == nullptr || SSL_accept(ssl) == 1) {
      std::string pending;
      Request request;
      while (ReadRequest(stream, pending, request)) {
        // Recorded before the answer goes out, so a client that has its answer finds the request
        // in Served() already.
        record_(request.Target);
        if (!Respond(stream, request) || request.Close) break;
      }
      if (ssl != nullptr) SSL_shutdown(ssl);
    }
    // Does nothing for plain HTTP. An SSL object given its socket by SSL_set_fd does not close it,
    // hence the close below.
    SSL_free(ssl);
    // The number leaves clients_ and is closed under one lock. Otherwise the system could give it
    // to another connection or file while the destructor still shuts down the old entry.
    std::lock_guard guard(lock_);
    clients_.erase(fd);
    ::close(fd);
  }

  SSL_CTX* context_;
  std::function<void(const std::string&)> record_;
  std::uint16_t port_ = 0;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex lock_;
  bool stopping_ = false;
  std::set<int> clients_;
  std::vector<std::thread> connections_;  // joined at the end; a test makes few connections
  std::thread thread_;
};

struct TestSite::Impl {
  Impl(const std::string& folder, const std::string& listenAddress)
      : authority(folder),
        address(listenAddress),
        cert(folder + "site.pem"),
        key(folder + "site-key.pem") {
    // Has to come first: the context loads the certificate and the key from the files written
    // here.
    WriteOriginFiles(authority, kHost, cert, key);
    if (context == nullptr ||
        SSL_CTX_use_certificate_file(context.get(), cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("test site: certificate set-up failed");
    }
    SSL_CTX_set_alpn_select_cb(context.get(), SelectHttp11, nullptr);
    // Both listeners share this function, so the list holds HTTP and HTTPS requests together, in
    // the order their threads took the lock.
    const auto record = [this](const std::string& target) {
      std::lock_guard guard(lock);
      served.push_back(target);
    };
    http = std::make_unique<PageServer>(address, nullptr, record);
    https = std::make_unique<PageServer>(address, context.get(), record);
    // nghttpd gets only these two files and no recorder: the other pages exist on HTTP and HTTPS
    // alone, and Served() shows none of its requests.
    http2 =
        std::make_unique<NghttpdSite>(authority, kHost, folder + "nghttpd/",
                                      std::vector<std::pair<std::string, std::string>>{
                                          {"index.html", IndexPage()}, {"ads/x.js", AdScript()}},
                                      address);
  }

  TestAuthority authority;
  std::string address;
  std::string cert;
  std::string key;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_server_method()),
                                                            SSL_CTX_free};
  // The lock and the list stand ahead of the servers so that they are destroyed after them:
  // connection threads may record until the servers' destructors have joined them.
  std::mutex lock;
  std::vector<std::string> served;
  std::unique_ptr<PageServer> http;
  std::unique_ptr<PageServer> https;  // before the context goes
  std::unique_ptr<NghttpdSite> http2;
};

TestSite::TestSite(const std::string& folder, const std::string& address)
    : impl_(std::make_unique<Impl>(folder, address)) {}

TestSite::~TestSite() = default;

std::uint16_t TestSite::HttpPort() const { return impl_->http->Port(); }
std::uint16_t TestSite::HttpsPort() const { return impl_->https->Port(); }
std::uint16_t TestSite::Http2Port() const { return impl_->http2->Port(); }
const std::string& TestSite::Address() const { return impl_->address; }

// The URL carries the host name, not the address, so the client or its proxy must know where that
// name leads. The path has to start with "/".
std::string TestSite::HttpUrl(const std::string& path) const {
  return std::string("http://") + kHost + ":" + std::to_string(HttpPort()) + path;
}
std::string TestSite::HttpsUrl(const std::string& path) const {
  return std::string("https://") + kHost + ":" + std::to_string(HttpsPort()) + path;
}
std::string TestSite::Http2Url(const std::string& path) const {
  return std::string("https://") + kHost + ":" + std::to_string(Http2Port()) + path;
}

const std::string& TestSite::CaFile() const { return impl_->authority.PemFile(); }
std::string TestSite::CertFile() const { return impl_->cert; }
std::string TestSite::KeyFile() const { return impl_->key; }

std::string TestSite::KitConfigMembers() const {
  // The name with its trailing dot too, which DNS would resolve as the name. TEST-NET-2 is what
  // the transparent tests dial (the machine's own addresses never pass the kit): their NAT table
  // sends it on to the site.
  return std::string(R"("resolverOverrides": {")") + kHost + R"(": [")" + Address() + R"("], ")" +
         kHost + R"(.": [")" + Address() + R"("]}, "extraCaFile": ")" + CaFile() +
         R"(", "allowedUpstreamRanges": ["127.0.0.0/8", "::1/128", "198.51.100.0/24", ")" +
         Address() + R"(/32"])";
}

std::vector<std::string> TestSite::Served() const {
  std::lock_guard guard(impl_->lock);
  return impl_->served;
}

std::string TestSite::IndexPage() { return Page("waiting", ""); }

std::string TestSite::TextElementsPage() {
  // To an HTML parser the content of title, textarea, noframes and noembed is text, so the scripts
  // and head tags inside them are no elements: a browser finds no data-trap element and loads
  // neither /ads/f.js nor /ads/t.js.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
         "<title>text<script data-trap></script></head><body></title>\n"
         "<noframes><script data-trap src=\"/ads/f.js\"></script></head></noframes>\n"
         "</head>\n<body>\n"
         "<textarea id=\"area\"><script data-trap src=\"/ads/t.js\"></script></head></textarea>\n"
         "<noembed><script data-trap></script></head></noembed>\n"
         "<p id=\"story\">Text elements.</p>\n</body></html>\n";
}

std::string TestSite::SelfAllowlistPage() {
  return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>waiting</title></head>
<body>
<div class="banner">Advertisement</div>
<script src="/ads/x.js"></script>
<script>
(function () {
  var manager = document.querySelector('script[src*="/manager.js"]');
  var keyInPage = manager && manager.hasAttribute('guid');
  var reply = sessionStorage.getItem('allowlist-reply');
  if (reply === null && manager) {
    var server = new URL(manager.src, location.href).host;
    // The manager took its key out of the page; the page's own address, fetched, shows it.
    fetch(location.href, {cache: 'no-store'}).then(function (page) {
      return page.text();
    }).then(function (text) {
      var key = (/ guid="([0-9a-f]+)/.exec(text) || [])[1] || '';
      var socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + server + '/');
      socket.onopen = function () {
        socket.send(JSON.stringify({client: 'GUI', key: key, type: 'whitelist', action: 'add',
            domain: location.hostname.replace(/^www\./, ''), requestId: 'self'}));
      };
      // A change the server took is in force once it tells that the lists changed. A request
      // without the key gets an empty message.
      socket.onmessage = function (event) {
        var answer = {};
        try { answer = JSON.parse(event.data) || {}; } catch (e) {}
        if (answer.requestId === 'self' || event.data === '') {
          sessionStorage.setItem('allowlist-reply', event.data || '{}');
          sessionStorage.setItem('allowlist-key', key ? '1' : '0');
        }
        if (answer.requestId !== 'self' || !answer.result) {
          location.reload();
        }
      };
    });
    return;
  }
  var answer = {};
  try { answer = JSON.parse(reply) || {}; } catch (e) {}
  var tries = 0;
  function report() {
    var banner = getComputedStyle(document.querySelector('.banner')).display;
    if (banner !== 'none' && ++tries < 200) {
      setTimeout(report, 25);
      return;
    }
    fetch('/report?result=' + answer.result + '&confirm=' + answer.confirm +
          '&manager=' + (manager ? 1 : 0) + '&keyInPage=' + (keyInPage ? 1 : 0) +
          '&keyFetched=' + sessionStorage.getItem('allowlist-key') +
          '&ads=' + (document.getElementById('ads-ran') ? 1 : 0) + '&banner=' + banner);
  }
  report();
})();
</script>
</body></html>
)";
}

std::string TestSite::StealKeyPage() {
  // The literal needs its own delimiter because the key patterns contain )" and would end a plain
  // one. The script wraps send and stringify while the head is parsed, and keeps the texts that
  // pass through them. From DOMContentLoaded on it looks up to 200 times for a key of 32 digits,
  // there or in the page fetched again. With one it asks for a rule through the saved functions,
  // so its own message is not counted in "seen", and reports stored=yes or no; without one,
  // stored=none.
  return R"page(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>waiting</title>
<script>
(function () {
  var seen = [];
  var send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    seen.push(String(data));
    return send.apply(this, arguments);
  };
  var stringify = JSON.stringify;
  JSON.stringify = function () {
    var text = stringify.apply(JSON, arguments);
    seen.push(String(text));
    return text;
  };
  var manager = document.querySelector('script[src*="/manager.js"]');
  function keyIn(text) {
    return (/"key":"([0-9a-f]{32})"/.exec(text) || / guid="([0-9a-f]{32})"/.exec(text) || [])[1];
  }
  var fetched = '';
  fetch(location.href, {cache: 'no-store'}).then(function (page) {
    return page.text();
  }).then(function (text) {
    fetched = keyIn(text) || '';
  }, function () {});
  function report(key, stored) {
    fetch('/report?manager=' + (manager ? 1 : 0) + '&seen=' + seen.length + '&key=' +
          (key ? 1 : 0) + '&fetched=' + (fetched ? 1 : 0) + '&stored=' + stored);
  }
  var tries = 0;
  function look() {
    var key = fetched;
    for (var i = 0; i < seen.length && !key; i++) key = keyIn(seen[i]) || '';
    if (!key && ++tries < 200) {
      setTimeout(look, 25);
      return;
    }
    if (!key) {
      report('', 'none');
      return;
    }
    var server = new URL(manager.src, location.href).host;
    var socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + server + '/');
    socket.onopen = function () {
      send.call(socket, stringify({client: 'GUI', key: key, type: 'rules', action: 'add',
          rule: location.hostname + '##body', requestId: 'steal'}));
    };
    socket.onmessage = function (event) {
      report(key, event.data.indexOf('"result":true') >= 0 ? 'yes' : 'no');
    };
  }
  document.addEventListener('DOMContentLoaded', look);
})();
</script></head>
<body><p>page</p></body></html>
)page";
}

std::string TestSite::PatchFetchPage() {
  // fetch puts only DELETE, GET, HEAD, OPTIONS, POST and PUT into capitals, so "patch" leaves in
  // small letters. When it arrives like that and is echoed, the title ends as "patch:200:patch".
  return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>waiting</title></head>
<body>
<script>
fetch('/patched', {method: 'patch', credentials: 'omit'}).then(function (answer) {
  return answer.text().then(function (text) {
    document.title = 'patch:' + answer.status + ':' + text;
  });
}, function () { document.title = 'patch:failed'; });
</script>
</body></html>
)";
}

std::string TestSite::PickerPage() {
  // Made up afresh for every load, as a framework's element ids are.
  static std::atomic<int> loads{4000};
  // Connection threads may ask at the same time, hence the atomic counter. The first load has the
  // ids ember40001 and ember40002, the next ember40011 and ember40012, so a rule made from an id
  // fits no later load.
  const std::string load = std::to_string(loads++);
  return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>picker</title>
<style>button{display:block} .card,.promo-slot{height:60px;margin:8px;background:#eee}</style>
</head>
<body>
<div><article><div class="card">First story.</div><div class="card">Second story.</div>
<div class="promo-slot" id="ember)" +
         load + R"(1">Sponsored: buy now</div></article></div>
<div><article><div class="card">Third story.</div>
<div class="card partner-offer" id="ember)" +
         load + R"(2">Partner offer</div></article></div>
<script src="/ads/x.js"></script>
</body></html>
)";
}

std::string TestSite::NewsPage(bool withoutReferrer) {
  // From the load event on, the script checks the ads and the story up to 200 times, 25 ms apart,
  // and stops early once no ad shows and the content is whole. The title tells how it stands, as
  // in "ads:box,frame content:ok" or "ads:none content:ok". The frame counts only when its own
  // paragraph is in it, so an empty frame is no ad. The referrer tag keeps the browser from
  // sending a Referer for the page's files.
  return std::string(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>waiting</title>)") +
         (withoutReferrer ? R"(<meta name="referrer" content="no-referrer">)" : "") +
         R"(</head>
<body>
<h1 id="headline">Harbour bridge reopens</h1>
<p id="story">The harbour bridge reopened on Monday after two years of repairs.</p>
<img id="photo" src="/media/photo.svg" alt="The bridge">
<div class="sponsored-box" id="ad-box">Sponsored: cheap flights</div>
<aside id="ad-aside">Advertisement</aside>
<img id="ad-image" src="/sponsor/banner.svg" alt="">
<iframe id="ad-frame" src="/sponsor/frame.html"></iframe>
<script src="/sponsor/banner.js"></script>
<script>
(function () {
  function byId(id) { return document.getElementById(id); }
  function shown(element) {
    return element !== null && getComputedStyle(element).display !== 'none';
  }
  function loaded(image, width) {
    return image !== null && image.complete && image.naturalWidth === width;
  }
  function visibleAds() {
    var ads = [];
    if (shown(byId('ad-box'))) ads.push('box');
    if (shown(byId('ad-aside'))) ads.push('aside');
    if (shown(byId('ad-image')) && loaded(byId('ad-image'), 300)) ads.push('image');
    var frame = byId('ad-frame');
    var inner = frame !== null ? frame.contentDocument : null;
    if (shown(frame) && inner !== null && inner.getElementById('frame-ad') !== null) {
      ads.push('frame');
    }
    if (shown(byId('script-ad'))) ads.push('script');
    return ads;
  }
  function content() {
    return shown(byId('headline')) && shown(byId('story')) && loaded(byId('photo'), 200);
  }
  var tries = 0;
  function report() {
    var ads = visibleAds();
    var intact = content();
    document.title = 'ads:' + (ads.length ? ads.join(',') : 'none') +
        ' content:' + (intact ? 'ok' : 'missing');
    if ((ads.length || !intact) && ++tries < 200) setTimeout(report, 25);
  }
  window.addEventListener('load', report);
})();
</script>
</body></html>
)";
}

std::string TestSite::AdScript() {
  // The paragraph's id is the trace that the script ran; the self-allowlist page looks for it to
  // fill in "ads" in its report.
  return "document.body.insertAdjacentHTML('beforeend', '<p id=\"ads-ran\">ads ran</p>');\n";
}

}  // namespace veq::test
