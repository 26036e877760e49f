#pragma once
// TVEQResource: one named resource of the core's table (core/core_resources.h), read on first
// use and kept, so that the routes and block responses that serve it on every request copy text
// rather than decode it again. Names are looked up without regard to ASCII case. Any thread may
// use it; the first read fills the cache under the lock.

#include <mutex>
#include <string>

#include "foundation/files/resource_table.h"

namespace veq {

class TVEQResource {
 public:
  explicit TVEQResource(std::string resourceName = {});
  // Over another table than the core's.
  TVEQResource(std::string resourceName, const TResourceTable& table);

  std::string ResourceName() const;
  // A different name drops the cached text; the same name keeps it.
  void SetResourceName(const std::string& name);
  void ClearCache();
  bool ResourceExists() const;
  // The resource as text (see ReadResourceText), read once; empty when it is missing.
  std::string GetResourceAsString();
  // Copies the resource's bytes into the file; false when it is missing or cannot be written.
  bool ExtractToFile(const std::string& fileName) const;

 private:
  const TResourceTable& FTable;
  mutable std::mutex FLock;
  std::string FResourceName;
  std::string FCachedResource;
  bool FCached = false;
};

}  // namespace veq
