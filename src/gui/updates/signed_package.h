#pragma once
// Program updates arrive as signed .deb packages: a package is used only after its detached
// Ed25519 signature (the package's address + ".sig") verifies against the key built into the
// program, and it is installed by dpkg as root. The download base address is a build setting
// that $TESSALINE_PROGRAM_DOWNLOAD overrides (tests point it at a loopback server).

#include <functional>
#include <string>
#include <string_view>

namespace veq {

class TVEQInternetComponent;

inline constexpr std::string_view kProgramDownloadEnv = "TESSALINE_PROGRAM_DOWNLOAD";

// The download endpoint without a trailing "/".
std::string ProgramDownloadBase();

// A manifest's version may name a file only in this form: 1 to 4 dot-separated numbers.
bool IsSafeVersion(std::string_view version);
// A file name taken from an address: [A-Za-z0-9._-], 1 to 100 characters, not "." or "..".
bool IsSafeFileName(std::string_view name);

// Downloads `url` into `path` and its signature beside it; true when the signature verifies.
// A package that does not verify is removed; the signature file never stays.
bool DownloadVerifiedPackage(TVEQInternetComponent& component, const std::string& url,
                             const std::string& path);

// Installs a verified package: "dpkg -i <path>", waited for.
void InstallPackage(const std::string& path);

// Replaces the public key (32 raw bytes) and returns the previous one. For tests.
std::string SetUpdatePublicKey(std::string key);
// Replaces the installer and returns the previous one; an empty one restores dpkg. For tests.
using TPackageInstaller = std::function<void(const std::string& path)>;
TPackageInstaller SetPackageInstaller(TPackageInstaller installer);

}  // namespace veq
