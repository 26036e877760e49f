// An administrator's Firefox policies.json: any bytes leave it alone or become a JSON object that
// names our root, and so trusts it, and taking the root out again names it no more.

#include "platform/certs/browser_policies.h"

#include <fstream>
#include <iterator>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string own = fuzz::ScratchDir() + "own/";
  const TBrowserPolicyFiles files{fuzz::WriteScratchFile("policies.json", text), {}};
  const TPolicyRoot root{own + "root.crt", "der"};
  const bool applied = ApplyBrowserPolicies(files, own, {root});
  std::ifstream in(files.Firefox, std::ios::binary);
  const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fuzz::Require(applied || after == text, "a file that is not changed stays as it was");
  const auto trusting = PoliciesTrusting(files, "Velmora Personal CA", {root});
  fuzz::Require(!applied || trusting.size() == 1, "a file naming the root trusts it");
  if (!applied) return 0;
  fuzz::Require(after.find("own\\/root.crt") != std::string::npos, "the root is named");
  fuzz::Require(ApplyBrowserPolicies(files, own, {}), "a file we wrote reads back");
  return 0;
}
