// URL and host parsing and the request built from them: any text gives a request, hosts (and
// hosts respelled) are lower case, the registrable domain ends the host and the domain levels end
// with the host; a host's public suffix and the part its owner holds end it.
// Input: the URL, NUL, the source URL.

#include <string>

#include "fuzz/fuzz_input.h"
#include "rules/url/domain_utils.h"
#include "rules/url/request.h"
#include "rules/url/url_utils.h"

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool HasUpperAscii(std::string_view text) {
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const auto input = fuzz::SplitInput(data, size, 2);
  const TURLParseResult parsed = TURLUtils::Parse(input[0]);
  fuzz::Require(EndsWith(parsed.hostname, parsed.domain), "the domain ends the host");
  TURLUtils::ParseHost(input[0]);
  TURLUtils::GetDomain(input[0]);
  std::string decoded;
  TURLUtils::PercentDecode(input[0], decoded);
  TDomainUtils::ExtractTld(input[0]);
  fuzz::Require(EndsWith(input[0], TDomainUtils::PublicSuffix(input[0])),
                "the public suffix ends the host");
  fuzz::Require(EndsWith(input[0], TDomainUtils::OwnedDomain(input[0])),
                "the owned part ends the host");

  std::string respelled;
  if (TURLUtils::RespellHost(input[0], respelled)) {
    fuzz::Require(!HasUpperAscii(TURLUtils::HostOf(respelled)), "a host respelled is lower case");
  }

  const TRequest request(input[0], input[1], TRequestType::Script, "App", THTTPMethod::GET);
  fuzz::Require(!HasUpperAscii(request.GetHostname()) && !HasUpperAscii(request.GetDomain()),
                "hosts are lower case");
  fuzz::Require(EndsWith(request.GetHostname(), request.GetDomain()), "the domain ends the host");
  const std::string_view host = request.GetHostname();
  const bool emptyLabel =
      host.starts_with('.') || host.ends_with('.') || host.find("..") != std::string::npos;
  fuzz::Require(host.empty() || emptyLabel ||
                    (!request.GetSubdomains().empty() && request.GetSubdomains().back() == host),
                "the domain levels of a host without empty labels end with the host");
  fuzz::Require(TRequest::TruncateUrl(input[0]).size() <= input[0].size(), "a cut URL is shorter");
  return 0;
}
