#pragma once
// Puts a small public-suffix list in place of the embedded one for a test's lifetime.

#include <string_view>

#include "rules/url/domain_utils.h"

namespace veq::test {

class ScopedSuffixList {
 public:
  explicit ScopedSuffixList(std::string_view text) { TDomainUtils::PopulateICANN(text); }
  ~ScopedSuffixList() { TDomainUtils::PopulateICANN(LoadPublicSuffixText()); }
  ScopedSuffixList(const ScopedSuffixList&) = delete;
  ScopedSuffixList& operator=(const ScopedSuffixList&) = delete;
};

}  // namespace veq::test
