#pragma once
// The two roots a started core puts where the browsers look: the kit's, which signs the sites it
// decrypts, and the core's own, which signs the self host. Their DER files in the data folder
// are read back as PEM for curl, and a user's NSS database is watched until both are in it.

#include <chrono>
#include <optional>
#include <string>

namespace veq::test {

// The roots' names in the stores.
inline constexpr const char* kKitRootName = "Tessaline 4";
inline constexpr const char* kOwnRootName = "Velmora Personal CA";

// The root's DER file under the data folder `dataDir` written as PEM to `pemFile` once the start
// has written it (60 s at most); its path.
std::string KitRootPem(const std::string& dataDir, const std::string& pemFile);
std::string OwnRootPem(const std::string& dataDir, const std::string& pemFile);

// Waits (`guard` at most) until the NSS database in the folder `database` holds both roots; the
// database's listing when they did not come.
std::optional<std::string> AwaitBrowserRoots(const std::string& database,
                                             std::chrono::seconds guard = std::chrono::seconds(60));

}  // namespace veq::test
