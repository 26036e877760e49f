/*
 * Looks resources up by name in a table of embedded bytes and hands them out as a file or as
 * decoded text. The forms without a table pass the built-in one on to the others, and each lookup
 * ends in Find, where an installed override takes the place of whichever table was given.
 */
#include "foundation/files/resources.h"

#include <algorithm>
#include <atomic>
#include <fstream>

#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

std::atomic<const TResourceTable*> gResourceOverride{nullptr};

const TResourceEntry* Find(const TResourceTable& builtin, std::string_view name) {
  const TResourceTable* current = gResourceOverride.load(std::memory_order_acquire);
  const TResourceTable& table = current != nullptr ? *current : builtin;
  // A name missing from the override is not looked for in the given table. Of equal names the
  // first wins.
  for (std::size_t i = 0; i < table.Count; ++i) {
    if (EqualsIgnoreAsciiCase(table.Entries[i].Name, name)) return &table.Entries[i];
  }
  return nullptr;
}

}  // namespace

bool ResourceExists(std::string_view name) { return ResourceExists(BuiltinResources(), name); }

bool ExtractResourceToFile(std::string_view resName, const std::string& fileName) {
  return ExtractResourceToFile(BuiltinResources(), resName, fileName);
}

std::string ReadResourceText(std::string_view resName) {
  return ReadResourceText(BuiltinResources(), resName);
}

bool ResourceExists(const TResourceTable& table, std::string_view name) {
  return Find(table, name) != nullptr;
}

bool ExtractResourceToFile(const TResourceTable& table, std::string_view resName,
                           const std::string& fileName) {
  constexpr std::size_t kChunk = 1024 * 1024;
  const TResourceEntry* entry = Find(table, resName);
  if (entry == nullptr) return false;
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // 2.5 MiB goes out as 1, 1 and 0.5 MiB. An empty resource skips the loop and leaves an empty
  // file, which counts as success.
  for (std::size_t done = 0; done < entry->Size; done += kChunk) {
    const std::size_t n = std::min(kChunk, entry->Size - done);
    out.write(reinterpret_cast<const char*>(entry->Data + done), static_cast<std::streamsize>(n));
    if (!out) return false;
  }
  // Closing flushes what is still buffered, so a full disk may show only now. A failed copy leaves
  // the partial file behind.
  out.close();
  return !out.fail();
}

std::string ReadResourceText(const TResourceTable& table, std::string_view resName) {
  const TResourceEntry* entry = Find(table, resName);
  if (entry == nullptr || entry->Size == 0) return {};
  return DecodeText({reinterpret_cast<const char*>(entry->Data), entry->Size});
}

// The table isn't copied and must outlive its use.
const TResourceTable* SetResourceTable(const TResourceTable* table) {
  return gResourceOverride.exchange(table, std::memory_order_acq_rel);
}

}  // namespace veq
