/*
 * Runs Chromium under a shell that ties two FIFOs to its descriptors 3 and 4, and exchanges JSON
 * messages ended by a null byte over them. Command writes a numbered request and reads until the
 * reply with that number, setting events aside for WaitForEvent; the page methods are built on it.
 * Start-up problems land in failure_ instead of being thrown, so a caller checks Failure() first.
 * The read buffer and the event list have no lock, so an object serves one thread at a time.
 */
#include "tests/e2e/support/devtools_chromium.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/system/spawn.h"
#include "foundation/text/base64.h"
#include "tests/http/headless_chromium.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Bounds three separate waits: the opening of the FIFO, the reply to a command and a navigation's
// load event. One Navigate can therefore take up to two minutes.
constexpr std::chrono::seconds kAnswerWait{60};

// Every node of the document, closed shadow roots included, until `visit` answers true.
bool VisitNodes(const Json& node, const std::function<bool(const Json&)>& visit) {
  // A node is visited before its descendants and its shadow roots before its children, which
  // decides which of several matches counts as the first.
  if (visit(node)) return true;
  for (const char* kind : {"shadowRoots", "children"}) {
    const auto nodes = node.find(kind);
    if (nodes == node.end()) continue;
    for (const Json& child : *nodes) {
      if (VisitNodes(child, visit)) return true;
    }
  }
  return false;
}

// Joins the text nodes directly under the node (nodeType 3) and leaves out deeper text: a button
// holding "Block " and a bold element with "ad" gives "Block ".
std::string OwnText(const Json& node) {
  std::string text;
  const auto children = node.find("children");
  if (children == node.end()) return text;
  for (const Json& child : *children) {
    if (child.value("nodeType", 0) == 3) text += child.value("nodeValue", "");
  }
  return text;
}

// A missing attribute and an empty one both give an empty string. With ["id", "a", "class", "b"],
// a search for "class" compares entries 0 and 2 and returns entry 3.
std::string Attribute(const Json& node, const std::string& name) {
  const auto attributes = node.find("attributes");
  if (attributes == node.end()) return {};
  // Names and values alternate.
  for (std::size_t i = 0; i + 1 < attributes->size(); i += 2) {
    if ((*attributes)[i] == name) return (*attributes)[i + 1].get<std::string>();
  }
  return {};
}

// Writes all of `bytes` to the pipe; false when Chromium's end has closed, which must fail the
// test rather than end the test program.
bool WriteAll(int fd, std::string_view bytes) {
  sigset_t pipeSignal;
  sigset_t before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  // With the signal blocked in this thread, a write to a pipe without a reader fails with EPIPE
  // and leaves SIGPIPE pending instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  bool written = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      const timespec now{};
      // Takes the pending SIGPIPE without waiting; otherwise it would be delivered as soon as the
      // old mask is restored below.
      sigtimedwait(&pipeSignal, nullptr, &now);
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

// The writing end of `path`, a FIFO, once its reader has opened it; -1 when none did by `until`.
int OpenForWriting(const std::string& path, Clock::time_point until) {
  for (;;) {
    // A non-blocking open for writing fails with ENXIO while nobody has the FIFO open for reading,
    // which allows a deadline; a blocking open would hang if the shell never got that far.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // The descriptor goes back to blocking mode, since WriteAll would take EAGAIN from a full pipe
    // for a closed one.
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO || Clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

DevtoolsChromium::DevtoolsChromium(const std::string& home, const std::string& proxy)
    : home_(home) {
  const std::string in = home + "devtools-in";
  const std::string out = home + "devtools-out";
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  if (::mkfifo(in.c_str(), 0600) != 0 || ::mkfifo(out.c_str(), 0600) != 0) {
    failure_ = "no pipes for the DevTools protocol";
    return;
  }
  // Chromium reads the protocol on descriptor 3 and writes it on 4; the shell opens the pipes
  // there for it, and nothing else reaches it.
  std::vector<std::string> command = {"sh", "-c", "exec 3<\"$1\" 4>\"$2\"; shift 2; exec \"$@\"",
                                      "sh", in,   out};
  for (std::string& part : ChromiumCommand(
           home, "about:blank",
           {"--remote-debugging-pipe", "--disable-quic", "--window-size=1000,800"}, proxy, "")) {
    command.push_back(std::move(part));
  }
  // Opened before the shell runs: a non-blocking open for reading succeeds without a writer, and
  // the shell's open of its output then finds a reader. The shell opens its input first and waits
  // there until OpenForWriting below.
  fromChromium_ = ::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int output =
      ::open((home + "chromium.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  {
    const ChromiumHome environment(home);
    pid_ = SpawnProcess(command, home, output);
  }
  if (output >= 0) ::close(output);
  if (pid_ < 0 || fromChromium_ < 0) {
    failure_ = "Chromium did not start";
    return;
  }
  toChromium_ = OpenForWriting(in, Clock::now() + kAnswerWait);
  if (toChromium_ < 0) {
    failure_ = "Chromium did not open its pipe: " + Output();
    return;
  }
  try {
    // Sent to the browser itself, as there is no page session to name until a target is attached.
    const Json targets = Command("Target.getTargets", Json::object(), false);
    for (const Json& target : targets.at("targetInfos")) {
      if (target.value("type", "") != "page") continue;
      // With "flatten" the page's messages share this pipe and are told apart by the sessionId
      // that Command adds.
      session_ =
          Command("Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}},
                  false)["sessionId"]
              .get<std::string>();
      break;
    }
    if (session_.empty()) throw std::runtime_error("no page");
    // Without this Chromium sends no page events, and Navigate would wait in vain for the load.
    Command("Page.enable");
  } catch (const std::exception& e) {
    failure_ = std::string("no DevTools session: ") + e.what() + "\n" + Output();
  }
}

// Also cleans up after a start that failed halfway, as each step first checks its own descriptor
// or process id.
DevtoolsChromium::~DevtoolsChromium() {
  if (toChromium_ >= 0) {
    try {
      Command("Browser.close", Json::object(), false);
    } catch (const std::exception&) {
      // Killed below.
    }
    ::close(toChromium_);
  }
  if (fromChromium_ >= 0) ::close(fromChromium_);
  if (pid_ > 0 && WaitForExit(pid_, 20000) < 0) {
    ::kill(pid_, SIGKILL);
    WaitForExit(pid_, -1);
  }
}

Json DevtoolsChromium::Read(Clock::time_point until) {
  for (;;) {
    // One read can bring several messages or part of one. With "A", a null byte and "B" pending, A
    // is returned and B stays until its own null byte arrives.
    const std::size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      Json message = Json::parse(pending_.substr(0, end));
      pending_.erase(0, end + 1);
      return message;
    }
    // The deadline matters only when more bytes are needed; a whole message already in the buffer
    // is returned even after it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) throw std::runtime_error("Chromium did not answer in time");
    pollfd ready{fromChromium_, POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    char buffer[65536];
    const ssize_t n = ::read(fromChromium_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      // End of file also occurs before the shell has opened the FIFO, so the process is asked too.
      // Setting pid_ to -1 keeps the destructor from waiting for, or killing, a process id that is
      // no longer this child's.
      if (WaitForExit(pid_, 0) >= 0) {
        pid_ = -1;
        throw std::runtime_error("Chromium ended");
      }
      // No writer yet, or a pipe that closed just now.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

Json DevtoolsChromium::Command(const std::string& method, const Json& params, bool page) {
  const int id = nextId_++;
  Json message = {
      {"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : params}};
  if (page) message["sessionId"] = session_;
  // The null byte can end the message because dump() escapes control characters inside strings.
  if (!WriteAll(toChromium_, message.dump() + std::string(1, '\0'))) {
    throw std::runtime_error("Chromium closed its pipe");
  }
  // One deadline for the whole wait, so a steady stream of events cannot prolong it.
  const auto until = Clock::now() + kAnswerWait;
  for (;;) {
    Json reply = Read(until);
    if (!reply.contains("id")) {
      events_.push_back(std::move(reply));
      continue;
    }
    // A late reply to an earlier command that timed out is dropped here.
    if (reply["id"] != id) continue;
    if (reply.contains("error")) throw std::runtime_error(method + ": " + reply["error"].dump());
    return reply["result"];
  }
}

bool DevtoolsChromium::WaitForEvent(const std::string& method, Clock::time_point until) {
  try {
    for (;;) {
      // Events that Command stored are looked at before new ones are read. The match and those
      // before it are erased, while later ones stay for the next call.
      for (auto event = events_.begin(); event != events_.end();) {
        const bool found = event->value("method", "") == method;
        event = events_.erase(event);
        if (found) return true;
      }
      events_.push_back(Read(until));
    }
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> DevtoolsChromium::Navigate(const std::string& url) {
  try {
    // A load event already collected from the previous page would otherwise pass for this one's.
    events_.clear();
    const Json result = Command("Page.navigate", {{"url", url}});
    // A failed load still comes as a successful protocol reply, with the reason in errorText, so
    // Command does not throw for it.
    if (result.contains("errorText")) return result.at("errorText").get<std::string>();
    if (!WaitForEvent("Page.loadEventFired", Clock::now() + kAnswerWait)) return "no load event";
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  }
}

Json DevtoolsChromium::Evaluate(const std::string& expression) {
  const Json result =
      Command("Runtime.evaluate",
              {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  // An exception in the page arrives inside a successful reply, so it has to be turned into a C++
  // exception here.
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error(expression + ": " + result.at("exceptionDetails").dump());
  }
  // An expression that yields undefined has no "value" member and gives null.
  return result.at("result").value("value", Json());
}

// Each step waits for its reply, so the release is not sent before Chromium has answered the
// press.
void DevtoolsChromium::Click(const PagePoint& point) {
  Command("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", point.X}, {"y", point.Y}});
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    Command(
        "Input.dispatchMouseEvent",
        {{"type", type}, {"x", point.X}, {"y", point.Y}, {"button", "left"}, {"clickCount", 1}});
  }
}

Json DevtoolsChromium::Document() {
  return Command("DOM.getDocument", {{"depth", -1}, {"pierce", true}})["root"];
}

std::optional<PagePoint> DevtoolsChromium::RenderedElement(const std::string& tag,
                                                           const std::string& text) {
  std::optional<PagePoint> centre;
  VisitNodes(Document(), [&](const Json& node) {
    if (node.value("localName", "") != tag || OwnText(node) != text) return false;
    // DOM.getBoxModel fails for an element without a box; catching that lets the walk go on to a
    // later element with the same tag and text.
    try {
      const Json quad =
          Command("DOM.getBoxModel", {{"nodeId", node.at("nodeId")}})["model"]["border"];
      PagePoint point;
      // The quad is four corners as x, y pairs, and their mean is the centre: (10,20), (50,20),
      // (50,40), (10,40) give X = 2.5 + 12.5 + 12.5 + 2.5 = 30 and Y = 5 + 5 + 10 + 10 = 30.
      for (std::size_t i = 0; i < 8; i += 2) {
        point.X += quad[i].get<double>() / 4;
        point.Y += quad[i + 1].get<double>() / 4;
      }
      centre = point;
      return true;
    } catch (const std::exception&) {
      return false;  // not rendered
    }
  });
  return centre;
}

std::optional<std::string> DevtoolsChromium::TextOfClass(const std::string& className) {
  std::optional<std::string> text;
  VisitNodes(Document(), [&](const Json& node) {
    // The whole attribute is compared, so "banner" does not find an element whose class is "banner
    // open".
    if (Attribute(node, "class") != className) return false;
    text = OwnText(node);
    return true;
  });
  return text;
}

bool DevtoolsChromium::Screenshot(const std::string& file) {
  try {
    const std::optional<std::string> png = DecodeBase64(
        Command("Page.captureScreenshot", {{"format", "png"}})["data"].get<std::string>());
    if (!png) return false;
    WriteFile(file, *png);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string DevtoolsChromium::Output() const { return ReadFile(home_ + "chromium.log"); }

}  // namespace veq::test
