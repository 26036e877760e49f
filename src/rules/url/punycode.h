#pragma once
// The ASCII form of an internationalised host name: each label with characters beyond ASCII
// written as "xn--" and its Punycode encoding, the form hosts arrive in.

#include <optional>
#include <string>
#include <string_view>

namespace veq {

// The ASCII form of a host whose labels are already lower-case and normalised (as in the
// public-suffix list); none when it holds bytes that are not UTF-8.
std::optional<std::string> HostToAscii(std::string_view host);

}  // namespace veq
