// The kernel's TCP socket tables read as the kernel writes them: addresses as 32-bit words in
// memory order, hexadecimal ports, and the lines that do not list a live socket passed over.

#include "kit/network/tcp_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veq::kit {
namespace {

// The concatenated cases put this line ahead of a socket line, so the lookup has to pass over a
// line whose columns are words.
constexpr const char* kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
// 127.0.0.1:8080 to 127.0.0.1:50000, user 1000, inode 12345.
constexpr const char* kV4Line =
    "   0: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "12345 1 0000000000000000 20 4 30 10 -1\n";
// [::1]:8080 to [::1]:50000, user 1000, inode 23456.
constexpr const char* kV6Line =
    "   0: 00000000000000000000000001000000:1F90 00000000000000000000000001000000:C350 01 "
    "00000000:00000000 00:00000000 00000000  1000        0 23456 1 0000000000000000 20 4 30 10 "
    "-1\n";

// Both ends share the address, and the order is local address and port, then remote. The ports
// match the lines' hexadecimal: 1F90 is 8080 and C350 is 50000. The address must parse, as the
// result is dereferenced unchecked.
TSocketPair Ends(const char* address) {
  const TIpAddress ip = *TIpAddress::Parse(address);
  return TSocketPair{ip, 8080, ip, 50000};
}

TEST(TcpTableTest, FindsTheLineOfTheSocket) {
  struct Case {
    const char* name;
    std::string table;
    const char* address;
    std::optional<TSocketEntry> expected;
  };
  const std::string v4 = kV4Line;
  // Changes the first occurrence only, and the text must occur: otherwise find gives npos and
  // replace throws. Since 0100007F stands at both ends of the line, cases that alter the local
  // address include its port in the search text.
  const auto replaced = [&](const std::string& line, const char* from, const char* to) {
    std::string text = line;
    text.replace(text.find(from), std::string(from).size(), to);
    return text;
  };
  // Each altered line differs from a matching one in a single field, so a wrong result points at
  // that field. The closed-socket case lists the same ends twice, first with inode 0: the lookup
  // must go on to the second line instead of stopping at the first match. 0200007F is 127.0.0.2.
  const Case cases[] = {
      {"an IPv4 line", kHeading + v4, "127.0.0.1", TSocketEntry{12345, 1000}},
      {"an IPv6 line", std::string(kHeading) + kV6Line, "::1", TSocketEntry{23456, 1000}},
      {"the last line without its newline", v4.substr(0, v4.size() - 1), "127.0.0.1",
       TSocketEntry{12345, 1000}},
      {"the heading alone", kHeading, "127.0.0.1", std::nullopt},
      {"an empty table", "", "127.0.0.1", std::nullopt},
      {"another remote port", replaced(v4, ":C350", ":C351"), "127.0.0.1", std::nullopt},
      {"another local address", replaced(v4, "0100007F:1F90", "0200007F:1F90"), "127.0.0.1",
       std::nullopt},
      {"a closed socket, then the live one", replaced(v4, " 12345 ", " 0 ") + v4, "127.0.0.1",
       TSocketEntry{12345, 1000}},
      {"a user id that is no number", replaced(v4, "  1000 ", "  10x0 "), "127.0.0.1",
       std::nullopt},
      {"a line cut before the inode", v4.substr(0, v4.find(" 12345")) + "\n", "127.0.0.1",
       std::nullopt},
      {"an address with a letter that is no digit", replaced(v4, "0100007F:1F90", "0100007G:1F90"),
       "127.0.0.1", std::nullopt},
      {"a port without digits", replaced(v4, "0100007F:1F90", "0100007F:"), "127.0.0.1",
       std::nullopt},
      {"an IPv4 line for IPv6 ends", v4, "::1", std::nullopt},
      {"an IPv6 line for IPv4 ends", kV6Line, "127.0.0.1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindTcpSocket(c.table, Ends(c.address)), c.expected);
  }
}

}  // namespace
}  // namespace veq::kit
