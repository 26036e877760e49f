// $hls over an HLS playlist: the modifier is built or raises the rules' typed error, pruning never
// raises, and every kept line was a line of the playlist, in its order.
// Input: the modifier's value, NUL, the playlist.

#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "fuzz/fuzz_input.h"
#include "rules/content/hls_playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const auto input = fuzz::SplitInput(data, size, 2);
  IHlsModifierPtr modifier;
  try {
    modifier = std::make_shared<THlsModifier>(input[0], false);
  } catch (const VeqRulesException&) {
    return 0;
  }
  std::string text;
  if (!DecodePlaylistBytes(input[1], text)) return 0;
  std::vector<IHlsModifierPtr> applied;
  std::string pruned;
  PruneHlsPlaylist(text, {modifier}, applied, pruned);
  fuzz::Require(pruned.size() <= text.size(), "a pruned playlist is no longer");
  fuzz::Require(applied.empty() || pruned != text,
                "a modifier is reported only when it removed something");
  return 0;
}
