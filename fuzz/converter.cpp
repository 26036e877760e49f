// A line through the rule converter: it converts or raises the rules' typed error, and every
// line it gives either becomes a rule or raises that error too.

#include <string>
#include <vector>

#include "engine/storage/rule_factory.h"
#include "engine/user/rule_converter.h"
#include "foundation/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  std::vector<std::string> lines;
  try {
    lines = TRuleConverter::Convert(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const VeqRulesException&) {
    return 0;
  }
  for (const std::string& line : lines) {
    try {
      CreateRule(line, 1, 0, false, false, false, false);
    } catch (const VeqRulesException&) {
    }
  }
  return 0;
}
