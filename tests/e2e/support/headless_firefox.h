#pragma once
// Headless Firefox ESR for the end-to-end tests: a brand-new profile that sends every request to
// the kit's explicit proxy, and a Firefox driven on it through Marionette, on a port of the
// system's choosing that Firefox writes into the profile. A test loads a page and reads what the
// page shows, inside closed shadow roots too, polling until it holds.

#include <sys/types.h>

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veq::test {

inline constexpr const char* kFirefox = "/usr/bin/firefox-esr";

// The profile's user.js: HTTP and HTTPS through `proxy` ("127.0.0.1:<port>") for every host, no
// HTTP/3, and `more` (whole user_pref lines) after them.
void WriteFirefoxProxyPrefs(const std::string& profile, const std::string& proxy,
                            const std::string& more = {});

class HeadlessFirefox {
 public:
  // Starts Firefox on `profile` (its prefs already written) with HOME at `home`, both folders of
  // the test's, and opens a Marionette session; Failure() says why when it did not. `launcher`:
  // a command Firefox runs under, keeping its process id (as another user, who owns both).
  HeadlessFirefox(const std::string& home, const std::string& profile,
                  const std::vector<std::string>& launcher = {});
  // Quits Firefox, and kills it when it has not ended within 20 s.
  ~HeadlessFirefox();
  HeadlessFirefox(const HeadlessFirefox&) = delete;
  HeadlessFirefox& operator=(const HeadlessFirefox&) = delete;

  const std::optional<std::string>& Failure() const { return failure_; }
  // Loads `url` and waits for its load event; why not, when it failed.
  std::optional<std::string> Navigate(const std::string& url);
  // The text of the first element matching `css` in the shadow root of an element matching
  // `hostCss`; none while there is no such element.
  std::optional<std::string> ShadowText(const std::string& hostCss, const std::string& css);
  // Firefox's own output, for a failed test's report.
  std::string Output() const;

 private:
  // One command and its result; throws with Marionette's error.
  nlohmann::json Command(const std::string& name, const nlohmann::json& parameters);

  std::string home_;
  pid_t pid_ = -1;
  int socket_ = -1;
  int nextId_ = 1;
  std::optional<std::string> failure_;
};

}  // namespace veq::test
