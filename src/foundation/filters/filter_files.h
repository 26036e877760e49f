#pragma once
// The three registry files of the configuration folder:
//   default_filters.json       the registry, stored exactly as the filter-hosting service sent
//                              it: {"groups": [...], "tags": [...], "filters": [entry, ...]}
//   custom_filters.json        the user's own lists: {"1000": details form, ...}
//   filter_subscriptions.json  every known list's state: {"1": {"category": 1, "enabled",
//                              "visible"}, ...}; on reading, "category" names the list
// All are read as UTF-8 JSON (a byte-order mark honoured): a missing file reads as an empty
// object, and one that cannot be read or does not parse contributes nothing. The two we write
// are written whole, indented, with non-ASCII characters escaped, and replaced atomically.
// List files, the list text exactly as downloaded, are TFilterDetails::path().

#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/filters/filter_details.h"

namespace veq {

// The file's JSON; an empty object when it does not exist, nullopt when it cannot be read or
// does not parse.
std::optional<nlohmann::json> ReadFilterJsonFile(const std::string& path);

// An existing registry file is outdated when it does not parse or its root has no "filters".
bool IsDefaultFiltersOutdated(const std::string& path);

// The entries of a registry's "filters" array, in order, built with FilterFromRegistryEntry
// (elements that are not objects and "build:dev" entries left out). Duplicate ids stay.
std::vector<TFilterDetails> RegistryFiltersFromJson(const nlohmann::json& registry);
std::vector<TFilterDetails> ReadRegistryFile(const std::string& path);

// Removes the members of the given names from a subscription file and, when any was there,
// writes it back (atomically, in the form above). A missing or unreadable file and a failed
// write are left alone.
void DropSubscriptions(const std::string& path, std::initializer_list<std::string_view> ids);

// The object members of a custom-list file, read as details (FilterFromDetailsJson).
std::vector<TFilterDetails> ReadCustomFiltersFile(const std::string& path);
// Writes the lists with `custom` set, each under its id. Raises VeqOSException.
void WriteCustomFiltersFile(const std::string& path, const std::vector<TFilterDetails>& filters);

// The object members of a subscription file; absent states read as false.
std::vector<TFilterSubscription> ReadSubscriptionsFile(const std::string& path);
// Writes one member per subscription, named by its id. Raises VeqOSException.
void WriteSubscriptionsFile(const std::string& path,
                            const std::vector<TFilterSubscription>& subscriptions);

}  // namespace veq
