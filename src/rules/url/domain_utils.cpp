#include "rules/url/domain_utils.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <unordered_set>
#include <vector>

#include "foundation/files/resources.h"
#include "foundation/text/text_case.h"
#include "foundation/text/thread_regex.h"
#include "rules/url/punycode.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

constexpr auto npos = std::string_view::npos;

// The rules of the list, as views into one copy of the list text, in a hash set: every request
// asks it once per label of its host and of its source's.
class TSuffixList {
 public:
  explicit TSuffixList(std::string_view text) { Fill(text); }
  TSuffixList(const TSuffixList&) = delete;
  TSuffixList& operator=(const TSuffixList&) = delete;

  void Fill(std::string_view text) {
    text_.assign(text);
    rules_.clear();
    asciiForms_.clear();
    std::string_view rest = text_;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == npos ? std::string_view() : rest.substr(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.empty() || line.starts_with('!') || line.starts_with('*') ||
          line.starts_with("//")) {
        continue;
      }
      rules_.insert(line);
      // Hosts arrive in ASCII form; an internationalised rule is matched in both.
      if (std::any_of(line.begin(), line.end(), [](char c) { return c & 0x80; })) {
        if (const std::optional<std::string> ascii = HostToAscii(line)) {
          asciiForms_.push_back(*ascii);
        }
      }
    }
    rules_.insert(asciiForms_.begin(), asciiForms_.end());
  }

  bool Contains(std::string_view suffix) const { return rules_.contains(suffix); }

 private:
  std::string text_;
  std::deque<std::string> asciiForms_;  // a deque: the views into it stay valid as it grows
  std::unordered_set<std::string_view> rules_;
};

std::string DefaultListText() {
  try {
    return LoadPublicSuffixText();
  } catch (...) {
    return {};  // without a list every host has its last label as public suffix
  }
}

TSuffixList& Suffixes() {
  static TSuffixList list(DefaultListText());
  return list;
}

// The last `count` labels of the host (the whole host when it has fewer).
std::string_view LastLabels(std::string_view host, int count) {
  std::size_t start = host.size();
  for (int i = 0; i < count; ++i) {
    const std::size_t dot = start == 0 ? npos : host.rfind('.', start - 1);
    if (dot == npos) return host;
    start = dot;
  }
  return host.substr(start + 1);
}

// Four hosts that any top-level domain follows, five full hosts.
const std::array<TThreadRegex, 9>& SearchEngines() {
  static const std::array<TThreadRegex, 9> engines = [] {
    constexpr std::array<std::string_view, 9> kHosts = {"google\\.",
                                                        "bing\\.",
                                                        "yandex\\.",
                                                        "baidu\\.",
                                                        "duckduckgo\\.com",
                                                        "search\\.yahoo\\.com",
                                                        "search\\.brave\\.com",
                                                        "ecosia\\.org",
                                                        "startpage\\.com"};
    std::array<TThreadRegex, 9> compiled;
    for (std::size_t i = 0; i < kHosts.size(); ++i) {
      compiled[i] = TThreadRegex::Compile("https?:\\/\\/(www\\.)?" + std::string(kHosts[i]));
    }
    return compiled;
  }();
  return engines;
}

}  // namespace

std::string_view TDomainUtils::ExtractTld(std::string_view host) {
  const TSuffixList& list = Suffixes();
  std::string_view candidate = host;
  for (std::size_t dot = candidate.find('.'); dot != npos; dot = candidate.find('.')) {
    if (list.Contains(candidate)) break;
    candidate.remove_prefix(dot + 1);
  }
  return candidate;
}

void TDomainUtils::PopulateICANN(std::string_view text) { Suffixes().Fill(text); }

bool TDomainUtils::isThirdPartyRequest(std::string_view requestUrl, std::string_view referrerUrl) {
  return GetBaseDomain(InvariantLowerCase(TURLUtils::GetHost(requestUrl))) !=
         GetBaseDomain(InvariantLowerCase(TURLUtils::GetHost(referrerUrl)));
}

bool TDomainUtils::isSearchEngine(std::string_view url) {
  const auto& engines = SearchEngines();
  return std::any_of(engines.begin(), engines.end(),
                     [url](const TThreadRegex& engine) { return engine.IsMatch(url); });
}

std::string TDomainUtils::GetBaseDomain(std::string_view host) {
  const auto labels = static_cast<std::size_t>(std::count(host.begin(), host.end(), '.')) + 1;
  if (labels <= 2) return std::string(host);
  const TSuffixList& list = Suffixes();
  const std::string_view last2 = LastLabels(host, 2);
  const std::string_view last3 = LastLabels(host, 3);
  if (labels == 3 && list.Contains(last2)) return std::string(last3);
  if (list.Contains(last3)) return std::string(labels == 3 ? last3 : LastLabels(host, 4));
  if (list.Contains(last2)) return std::string(last3);
  return std::string(last2);
}

std::string_view GetRegistrableDomain(std::string_view host, std::string_view publicSuffix) {
  if (host.size() <= publicSuffix.size()) return {};
  // The suffix's own dot stands right before it; the domain's label starts after the dot before.
  if (host.size() < publicSuffix.size() + 2) return host;
  const std::size_t dot = host.rfind('.', host.size() - publicSuffix.size() - 2);
  return dot == npos ? host : host.substr(dot + 1);
}

std::string LoadPublicSuffixText() { return ReadResourceText("icann"); }

}  // namespace veq
