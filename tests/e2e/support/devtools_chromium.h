#pragma once
// Headless Chromium driven as a person uses it, through the DevTools protocol on a pipe: it loads
// a page and waits for its load, moves and clicks the mouse (trusted input, which reaches into
// closed shadow roots as a person's does), finds what the page renders, closed shadow roots
// included, reads the page's own state and takes screenshots. One page; a throwaway profile.

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veq::test {

// A point of the page's viewport, in CSS pixels.
struct PagePoint {
  double X = 0;
  double Y = 0;
};

class DevtoolsChromium {
 public:
  // Starts Chromium with HOME and its profile under `home` (ending with "/"), every request
  // through the proxy `proxy` ("127.0.0.1:<port>"), and attaches to its page; Failure() says why
  // when it did not.
  DevtoolsChromium(const std::string& home, const std::string& proxy);
  // Closes Chromium, and kills it when it has not ended within 20 s.
  ~DevtoolsChromium();
  DevtoolsChromium(const DevtoolsChromium&) = delete;
  DevtoolsChromium& operator=(const DevtoolsChromium&) = delete;

  const std::optional<std::string>& Failure() const { return failure_; }
  // Loads `url` and waits for its load event; why not, when it failed.
  std::optional<std::string> Navigate(const std::string& url);
  // The value of a JavaScript expression in the page (a promise's result once it settles);
  // throws with the exception it raised.
  nlohmann::json Evaluate(const std::string& expression);
  // Moves the mouse to the point, then presses and releases its left button there.
  void Click(const PagePoint& point);
  // The centre of the first rendered element, closed shadow roots included, with the tag name
  // `tag` whose text is exactly `text`; none while there is no such element with a box.
  std::optional<PagePoint> RenderedElement(const std::string& tag, const std::string& text);
  // The text of the first element, closed shadow roots included, whose class attribute is
  // `className`; none while there is none.
  std::optional<std::string> TextOfClass(const std::string& className);
  // A PNG of the viewport into `file`; false when none came.
  bool Screenshot(const std::string& file);
  // Chromium's own output, for a failed test's report.
  std::string Output() const;

  // One command to the page (`page` true) or the browser, and its result; throws with the
  // protocol's error, or when no answer came within a minute.
  nlohmann::json Command(const std::string& method, const nlohmann::json& params = {},
                         bool page = true);

 private:
  // The next message Chromium sends; throws when the pipe closed or `until` passed.
  nlohmann::json Read(std::chrono::steady_clock::time_point until);
  // Waits for the page's event `method`, dropping others; false when it did not come by `until`.
  bool WaitForEvent(const std::string& method, std::chrono::steady_clock::time_point until);
  // The whole document, closed shadow roots included.
  nlohmann::json Document();

  std::string home_;
  pid_t pid_ = -1;
  int toChromium_ = -1;
  int fromChromium_ = -1;
  std::string pending_;  // bytes read after the last whole message
  std::vector<nlohmann::json> events_;
  int nextId_ = 1;
  std::string session_;
  std::optional<std::string> failure_;
};

}  // namespace veq::test
