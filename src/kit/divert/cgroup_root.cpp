/*
 * Finds the cgroup v2 mount point by splitting each line of a mountinfo text into words and taking
 * the first mount whose type is cgroup2.
 */
#include "kit/divert/cgroup_root.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace veq::kit {
namespace {

// The kernel writes space, tab, newline and backslash in a path as \ and three octal digits.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // All three digits must be present, and a first digit of at most 3 keeps the value within a
    // byte: \377 is 255. Anything else is copied as it stands.
    const bool octal = field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
                       field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
                       field[i + 3] >= '0' && field[i + 3] <= '7';
    if (!octal) {
      out += field[i];
      continue;
    }
    // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
    out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                             (field[i + 3] - '0'));
    i += 3;
  }
  return out;
}

}  // namespace

std::string CgroupV2Mount(std::string_view mountinfo) {
  std::istringstream lines{std::string(mountinfo)};
  for (std::string line; std::getline(lines, line);) {
    // "id parent major:minor root mount-point options [optional...] - type source options"
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // Six fixed fields come first (0 to 5), then any number of optional ones, so the type can be
    // found only from the "-" before it.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 1 < fields.size() && fields[separator + 1] == "cgroup2") {
      return Unescape(fields[4]);
    }
  }
  return {};
}

std::string CgroupV2Mount() {
  std::ifstream file("/proc/self/mountinfo");
  std::ostringstream text;
  // If the file cannot be read the text stays empty, and so does the result.
  text << file.rdbuf();
  return CgroupV2Mount(text.str());
}

}  // namespace veq::kit
