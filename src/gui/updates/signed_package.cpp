/*
 * Fetches a package with its detached signature, checks the two against a public key and hands a
 * package to the installer. Checking and installing are separate calls, and only the first one
 * verifies, so a caller must install a path only after DownloadVerifiedPackage returned true for
 * it. The key and the installer are replaceable process-wide values behind one lock; they are
 * copied out under it, and the slow work runs after it is released.
 */
#include "gui/updates/signed_package.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/filters/maker_settings.h"
#include "foundation/net/internet_component.h"
#include "foundation/system/process_utils.h"

namespace veq {
namespace {

constexpr std::size_t kEd25519KeyBytes = 32;

// Turns each pair of hex digits into one byte: "0aff" gives the bytes 0x0a and 0xff. A single
// digit left at the end is dropped, so "abc" gives only 0xab.
std::string KeyFromHex(std::string_view hex) {
  std::string key;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    key.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return key;
}

// Guards the two values below. Their accessors return references without locking, so a caller must
// hold this lock for as long as it uses the reference.
std::mutex gLock;
std::string& PublicKey() {
  static std::string key = KeyFromHex(VEQ_UPDATE_PUBLIC_KEY);
  return key;
}
TPackageInstaller& Installer() {
  static TPackageInstaller installer;
  return installer;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Verify(const std::string& message, const std::string& signature) {
  std::string key;
  {
    std::lock_guard lock(gLock);
    key = PublicKey();
  }
  // A key of any other length makes every verification fail, so no package is accepted with it.
  if (key.size() != kEd25519KeyBytes) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), key.size()),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!pkey || !context) return false;
  // No digest is named, because Ed25519 does its own hashing and OpenSSL expects null here. It
  // also takes the message in one call, which is why the whole package is held in memory.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  // Compared with 1 because OpenSSL reports errors with other values, negative ones included, that
  // would count as true.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace

std::string ProgramDownloadBase() {
  // A variable that is set but empty counts as not set. The name is copied into a string because
  // getenv needs a terminating zero, which a string_view does not promise.
  const char* variable = ::getenv(std::string(kProgramDownloadEnv).c_str());
  std::string base =
      variable != nullptr && *variable != '\0' ? variable : VEQ_PROGRAM_DOWNLOAD_BASE;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

bool IsSafeVersion(std::string_view version) {
  int parts = 1;
  bool digitSeen = false;
  for (const char c : version) {
    if (c == '.') {
      // A dot needs a digit before it and may start at most a fourth part: "1..2" fails at the
      // second dot, and "1.2.3.4.5" fails at the fourth, where parts becomes 5.
      if (!digitSeen || ++parts > 4) return false;
      digitSeen = false;
    } else if (c >= '0' && c <= '9') {
      digitSeen = true;
    } else {
      return false;
    }
  }
  // False for an empty version and for one that ends in a dot, such as "1.2.".
  return digitSeen;
}

bool IsSafeFileName(std::string_view name) {
  // "." and ".." consist of allowed characters, so the loop below would let them through.
  if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool DownloadVerifiedPackage(TVEQInternetComponent& component, const std::string& url,
                             const std::string& path) {
  const std::string signaturePath = path + ".sig";
  std::error_code ignored;
  bool verified = false;
  // The signature is requested only after the package has arrived. If either download fails,
  // verified stays false and the package path is cleaned up below.
  if (component.GetUrlFile(url, path) && component.GetUrlFile(url + ".sig", signaturePath)) {
    verified = Verify(ReadBytes(path), ReadBytes(signaturePath));
  }
  // The error code overload keeps a file that was never written from raising an exception.
  std::filesystem::remove(signaturePath, ignored);
  if (!verified) std::filesystem::remove(path, ignored);
  return verified;
}

void InstallPackage(const std::string& path) {
  TPackageInstaller installer;
  {
    // Copied under the lock and called after it, so an installer may itself call
    // SetPackageInstaller without a deadlock.
    std::lock_guard lock(gLock);
    installer = Installer();
  }
  if (installer) return installer(path);
  TProcessUtils::ExecuteAndWait({"dpkg", "-i", path}, {});
}

std::string SetUpdatePublicKey(std::string key) {
  std::lock_guard lock(gLock);
  // After the swap the parameter holds the previous key, so passing the returned value back
  // restores it. The length is not checked until a signature is verified.
  std::swap(PublicKey(), key);
  return key;
}

TPackageInstaller SetPackageInstaller(TPackageInstaller installer) {
  std::lock_guard lock(gLock);
  std::swap(Installer(), installer);
  return installer;
}

}  // namespace veq
