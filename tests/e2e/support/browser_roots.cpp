/*
 * Turns the two root certificates a started core writes as DER files into PEM files, and watches
 * an NSS database until both roots are listed there. Both waits poll against a steady-clock
 * deadline, since the files and the database entries appear at a time the caller can't know. The
 * PEM functions throw at the deadline, while the database wait hands back its last listing.
 */
#include "tests/e2e/support/browser_roots.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include "foundation/system/process_utils.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

using std::chrono::steady_clock;

std::unique_ptr<X509, decltype(&X509_free)> ReadDer(const std::string& derFile) {
  const std::string der = ReadFile(derFile);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_X509 moves the pointer it is given, so it gets the local one. It yields null for bytes
  // that don't parse, such as a half-written file, which DerToPem takes as a reason to read again.
  return {d2i_X509(nullptr, &bytes, static_cast<long>(der.size())), X509_free};
}

// Writes the DER certificate file as PEM once it holds a certificate; the PEM file's path.
std::string DerToPem(const std::string& derFile, const std::string& pemFile) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(60);
  auto cert = ReadDer(derFile);
  for (; cert == nullptr && steady_clock::now() < deadline; cert = ReadDer(derFile)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (cert == nullptr) throw std::runtime_error(derFile + " holds no DER certificate");
  std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(pemFile.c_str(), "w"), std::fclose);
  if (out == nullptr || PEM_write_X509(out.get(), cert.get()) != 1) {
    throw std::runtime_error("cannot write " + pemFile);
  }
  return pemFile;
}

}  // namespace

std::string KitRootPem(const std::string& dataDir, const std::string& pemFile) {
  return DerToPem(dataDir + "SSL/Tessaline 4.cer", pemFile);
}

std::string OwnRootPem(const std::string& dataDir, const std::string& pemFile) {
  return DerToPem(dataDir + "local/VelmoraPersonalCA.crt", pemFile);
}

std::optional<std::string> AwaitBrowserRoots(const std::string& database,
                                             std::chrono::seconds guard) {
  const auto deadline = steady_clock::now() + guard;
  for (;;) {
    const TProcessResult listing =
        TProcessUtils::ExecuteAndCapture({"certutil", "-L", "-d", "sql:" + database}, "/", 30000);
    if (listing.Output.find(kKitRootName) != std::string::npos &&
        listing.Output.find(kOwnRootName) != std::string::npos) {
      return std::nullopt;
    }
    // Tested after the listing, so even a zero guard looks once, and the text returned is from the
    // latest look.
    if (steady_clock::now() > deadline) return listing.Output;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace veq::test
