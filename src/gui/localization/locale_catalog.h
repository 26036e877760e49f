#pragma once
// One language's texts: a JSON file of "key": "text" members. Keys are compared exactly; an
// entry with an empty text counts as missing.

#include <string>
#include <unordered_map>

namespace veq {

class TVEQLocaleCatalog {
 public:
  // Empties the catalog, then fills it from the file when it exists. A file that is not a JSON
  // object leaves the catalog empty; members whose value is not a string are skipped; a later
  // member of the same name replaces an earlier one.
  void Load(const std::string& jsonPath);
  void Clear() { FData.clear(); }
  // True only for a key present with a text that is not empty; `value` is empty otherwise.
  bool TryGetValue(const std::string& key, std::string& value) const;
  bool ContainsKey(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::string> FData;
};

}  // namespace veq
