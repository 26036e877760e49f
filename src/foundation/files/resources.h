#pragma once
// Data files that travel inside the program: filter registry and lists, public-suffix list,
// scriptlet and redirect libraries, banking domains, page templates, certificates.
// Names are looked up without regard to ASCII case.

#include <string>
#include <string_view>

#include "foundation/files/resource_table.h"

namespace veq {

bool ResourceExists(std::string_view name);

// Copies the resource's bytes unchanged into the file (created or truncated), 1 MiB at a time.
// False when the resource is missing or the file cannot be written.
bool ExtractResourceToFile(std::string_view resName, const std::string& fileName);

// The resource as UTF-8 text (byte-order marks honoured, see DecodeText); empty when missing.
std::string ReadResourceText(std::string_view resName);

// The same over another table, such as the core's own (core/core_resources.h).
bool ResourceExists(const TResourceTable& table, std::string_view name);
bool ExtractResourceToFile(const TResourceTable& table, std::string_view resName,
                           const std::string& fileName);
std::string ReadResourceText(const TResourceTable& table, std::string_view resName);

// Makes `table` the one the routines above read, whichever table they are given, returning the
// previous one; nullptr restores the built-in tables. For tests.
const TResourceTable* SetResourceTable(const TResourceTable* table);

}  // namespace veq
