#include "foundation/records/published_addresses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "foundation/files/paths.h"
#include "foundation/files/system_files.h"
#include "foundation/files/unique_fd.h"

namespace veq {
namespace {

constexpr const char* kPublishedAddressesName = "proxy-addresses";
// A few addresses take a few dozen bytes each.
constexpr std::size_t kPublishedAddressesLimit = 4096;

}  // namespace

std::string PublishedAddressesPath() { return Paths().RunDir + kPublishedAddressesName; }

void PublishProxyAddresses(const std::vector<std::string>& addresses) {
  const std::string path = PublishedAddressesPath();
  if (addresses.empty()) {
    ::unlink(path.c_str());
    return;
  }
  std::string text;
  for (const std::string& address : addresses) text += address + "\n";
  WriteSystemFile(path, text);
}

std::vector<std::string> ReadPublishedProxyAddresses() {
  const TUniqueFd file(PublishedAddressesPath(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat info {};
  std::string text;
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      file.ReadAt(0, kPublishedAddressesLimit, text) != 0) {
    return {};
  }
  std::vector<std::string> addresses;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("http://")) addresses.push_back(line);
  }
  return addresses;
}

}  // namespace veq
