#pragma once
// The one description of a web request that every network, host and cosmetic rule is matched
// against: its URL, the page that caused it (the source), type, application and method, with
// what the rules read most derived once: the lower-cased URL, hosts, registrable domains,
// domain levels and whether the request is third party.
//
// Built once per match query and immutable afterwards, so any thread may read it without
// locks. Both URLs carry their hosts as TURLUtils::CanonicalHost spells them, whichever way the
// caller wrote them; the rest of the URLs keeps its case.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/url/request_type.h"
#include "rules/url/url_utils.h"

namespace veq {

class THostTails;

class IRequest {
 public:
  virtual ~IRequest() = default;

  virtual TRequestType GetRequestType() const = 0;
  virtual bool IsThirdParty() const = 0;
  virtual std::string_view GetUrl() const = 0;  // as given, not cut
  virtual THTTPMethod GetMethod() const = 0;
  // The URL cut to 2000 UTF-16 code units, lower-cased.
  virtual std::string_view GetUrlLowercase() const = 0;
  virtual std::string_view GetHostname() const = 0;
  virtual std::string_view GetDomain() const = 0;     // registrable domain; empty for an IP
  virtual std::string_view GetSourceUrl() const = 0;  // cut to 2000 units, case kept
  virtual std::string_view GetSourceHostname() const = 0;
  virtual std::string_view GetSourceDomain() const = 0;
  // Domain levels: the public suffix and its shorter tails, the registrable domain, then ever
  // deeper hosts, the full host last («co.uk», «uk», «example.co.uk», «a.example.co.uk»). Views
  // into the host name, valid as long as the request.
  virtual std::span<const std::string_view> GetSubdomains() const = 0;
  virtual std::span<const std::string_view> GetSourceSubdomains() const = 0;
  // The key of each of those levels (THostTails in domain_utils.h), in the same order: the host
  // indexes look levels up by them without hashing them again.
  virtual std::span<const std::uint64_t> GetSubdomainKeys() const = 0;
  virtual std::span<const std::uint64_t> GetSourceSubdomainKeys() const = 0;
  // Always empty: nothing sets them, so $ctag and $dnstype checks always pass.
  virtual const std::vector<std::string>& GetClientTags() const = 0;
  virtual std::string_view GetDnsType() const = 0;
  virtual std::string_view GetAppName() const = 0;  // lower-cased
};

using IRequestPtr = std::shared_ptr<const IRequest>;

class TRequest final : public IRequest {
 public:
  // Any string may be empty. Raises nothing for text that is no URL (hosts and domains are then
  // empty and the request is first party); raises CustomVeqException only when the system
  // cannot lower-case text at all.
  TRequest(std::string_view url, std::string_view sourceUrl, TRequestType requestType,
           std::string_view appName, THTTPMethod method);
  // Not copied: the domain levels are views into the request's own host names.
  TRequest(const TRequest&) = delete;
  TRequest& operator=(const TRequest&) = delete;

  // The text cut to 2000 UTF-16 code units, on a character boundary.
  static std::string_view TruncateUrl(std::string_view text);
  // Appends the domain levels of a host split by TURLUtils::SplitHost (see GetSubdomains), as
  // views into `host`; the host alone when it has no registrable domain (an IP address, a single
  // label, a public suffix).
  static void AppendSubdomains(std::string_view host, const TURLHostParts& parts,
                               std::vector<std::string_view>& levels);

  TRequestType GetRequestType() const override { return requestType_; }
  bool IsThirdParty() const override { return thirdParty_; }
  std::string_view GetUrl() const override { return url_; }
  THTTPMethod GetMethod() const override { return method_; }
  std::string_view GetUrlLowercase() const override { return urlLowercase_; }
  std::string_view GetHostname() const override { return hostname_; }
  std::string_view GetDomain() const override { return domain_; }
  std::string_view GetSourceUrl() const override { return sourceUrl_; }
  std::string_view GetSourceHostname() const override { return sourceHostname_; }
  std::string_view GetSourceDomain() const override { return sourceDomain_; }
  std::span<const std::string_view> GetSubdomains() const override {
    return {Levels(), hostLevels_};
  }
  std::span<const std::string_view> GetSourceSubdomains() const override {
    return {Levels() + hostLevels_, levelCount_ - hostLevels_};
  }
  std::span<const std::uint64_t> GetSubdomainKeys() const override {
    return {LevelKeys(), hostLevels_};
  }
  std::span<const std::uint64_t> GetSourceSubdomainKeys() const override {
    return {LevelKeys() + hostLevels_, levelCount_ - hostLevels_};
  }
  const std::vector<std::string>& GetClientTags() const override { return clientTags_; }
  std::string_view GetDnsType() const override { return {}; }
  std::string_view GetAppName() const override { return appName_; }

 private:
  static constexpr std::size_t kUsualLevels = 12;

  // Adds the domain levels of a host split by SplitHost, with their keys.
  void AddLevels(const THostTails& tails, const TURLHostParts& parts);
  void AddLevel(std::string_view level, std::uint64_t key) {
    if (levelCount_ < kUsualLevels) {
      usualLevels_[levelCount_] = level;
      usualKeys_[levelCount_++] = key;
    } else {
      AddMoreLevel(level, key);
    }
  }
  void AddMoreLevel(std::string_view level, std::uint64_t key);
  const std::string_view* Levels() const {
    return levelCount_ <= kUsualLevels ? usualLevels_.data() : moreLevels_.data();
  }
  const std::uint64_t* LevelKeys() const {
    return levelCount_ <= kUsualLevels ? usualKeys_.data() : moreKeys_.data();
  }

  // Every text of the request in one allocation; the views point into it.
  std::string text_;
  std::string_view url_;
  std::string_view urlLowercase_;
  std::string_view hostname_;
  std::string_view domain_;
  std::string_view sourceUrl_;
  std::string_view sourceHostname_;
  std::string_view sourceDomain_;
  std::string_view appName_;
  TRequestType requestType_;
  THTTPMethod method_;
  bool thirdParty_ = false;
  // The host's domain levels, then the source host's, and their keys: in the request itself
  // unless two hosts have more levels than usual (five labels each).
  std::size_t levelCount_ = 0;
  std::size_t hostLevels_ = 0;
  std::array<std::string_view, kUsualLevels> usualLevels_;
  std::array<std::uint64_t, kUsualLevels> usualKeys_;
  std::vector<std::string_view> moreLevels_;
  std::vector<std::uint64_t> moreKeys_;
  std::vector<std::string> clientTags_;
};

}  // namespace veq
