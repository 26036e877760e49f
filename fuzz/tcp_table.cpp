// The kernel's TCP socket tables as the kit and the core read them: a found socket is a live one,
// and the first line that lists it wins whatever follows. Input: the table's text, asked for the
// same ends over IPv4 and IPv6.

#include "kit/network/tcp_table.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq::kit;
  using veq::fuzz::Require;
  const std::string_view table(reinterpret_cast<const char*>(data), size);
  for (const char* address : {"127.0.0.1", "::1"}) {
    const TIpAddress ip = *TIpAddress::Parse(address);
    const TSocketPair ends{ip, 8080, ip, 50000};
    const auto found = FindTcpSocket(table, ends);
    if (!found) continue;
    Require(found->inode != 0, "a found socket is a live one");
    const std::string longer = std::string(table) + "\n" + std::string(table);
    Require(FindTcpSocket(longer, ends) == found, "the first line that lists the socket wins");
  }
  return 0;
}
