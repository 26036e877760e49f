#pragma once
// `$cookie` rules applied to one message: a request loses the cookies that a rule removes from
// its "cookie" header; a response loses such Set-Cookie headers, and its other cookies get the
// shorter lifetime and the SameSite value that rules set. An allowlist `$cookie` rule for a
// name keeps that cookie as the site sent it.

#include <chrono>
#include <functional>

#include "rules/network_rule_interface.h"

namespace veq {

class IBaseHeadersList;

using TCookieClock = std::function<std::chrono::system_clock::time_point()>;

// True when the headers were changed. Rules without a cookie modifier are passed over; an
// empty clock is the system clock.
bool ApplyCookieRules(const TNetworkRules& rules, bool isRequest, IBaseHeadersList& headers,
                      const TCookieClock& clock = {});

}  // namespace veq
