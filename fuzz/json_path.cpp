// $jsonprune's JSONPath over a JSON body: a query never raises, and a pruned body is JSON.
// Input: the expression, NUL, the body.

#include "rules/content/json_path.h"

#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const auto input = fuzz::SplitInput(data, size, 2);
  TNormalization::Normalize(input[0]);
  std::string pruned;
  // A smaller work budget keeps each run short; the limit itself is what is under test.
  if (TJSONPath::PruneJson(input[1], input[0], pruned, 200'000)) {
    // A number beyond a double's range is JSON but not to this checker; the body keeps its text.
    fuzz::Require(!nlohmann::json::accept(input[1]) || nlohmann::json::accept(pruned),
                  "a pruned body is JSON");
  } else {
    fuzz::Require(pruned.empty(), "nothing pruned leaves no text");
  }
  return 0;
}
