#pragma once
// The explicit proxy's addresses as the service publishes them for every user: users outside the
// service's group cannot ask its pipe, and the addresses are no secret. A file in the run folder
// ("proxy-addresses", 0644, one "http://address:port" a line), written while the kit listens
// and removed when it stops.

#include <string>
#include <vector>

namespace veq {

// Paths().RunDir + "proxy-addresses".
std::string PublishedAddressesPath();
// Writes the addresses atomically, readable by everyone; none removes the file. Raises
// VeqOSException.
void PublishProxyAddresses(const std::vector<std::string>& addresses);
// What the file holds: its "http://" lines, read without following a link or blocking and only
// so far; none when it is missing or not a regular file.
std::vector<std::string> ReadPublishedProxyAddresses();

}  // namespace veq
