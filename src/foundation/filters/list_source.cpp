#include "foundation/filters/list_source.h"

#include <string>

#include "foundation/files/resources.h"

namespace veq {

TListSource ListTextSource(std::string_view text) {
  if (text.empty()) return TListSource::None;
  // The core seeds a missing list 1 with this text, byte for byte, until a download replaces it.
  const std::string builtIn = ReadResourceText(kFirstStartListResource);
  return text == builtIn ? TListSource::BuiltInOnly : TListSource::Downloaded;
}

}  // namespace veq
