#pragma once
// Pruning of HLS playlists (M3U8) for $hls: the media segments that a modifier matches go,
// with the segment tags that precede their URI line, and a sticky tag («#EXT-X-KEY»,
// «#EXT-X-DATERANGE», ...) goes once every segment it covered has gone. Playlist tags, comments
// and line breaks stay as they are.

#include <string>
#include <string_view>
#include <vector>

#include "rules/modifiers/hls_modifier.h"

namespace veq {

// True, with the text, when the body is well-formed UTF-8 (an empty body is); False with an
// empty text otherwise.
bool DecodePlaylistBytes(std::string_view bytes, std::string& text);

// Removes the segments that any of the modifiers matches. `applied` receives the modifiers that
// matched a segment, each once in the order they first matched, and only when `newText` differs
// from `text`. `newText` is the given text when it is empty, there is no modifier or it is no
// playlist (its first line, after a byte-order mark, is not exactly "#EXTM3U"); otherwise the
// kept lines, without the byte-order mark. Never raises.
void PruneHlsPlaylist(std::string_view text, const std::vector<IHlsModifierPtr>& modifiers,
                      std::vector<IHlsModifierPtr>& applied, std::string& newText);

}  // namespace veq
