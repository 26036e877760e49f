/*
 * Lets a test offer signed packages and see which were fetched and installed. The constructor
 * swaps the program-wide public key and installer for its own, and the destructor puts the earlier
 * ones back, so overlapping instances must be nested. Serve fills a map that Answer reads for each
 * request, both under one lock.
 */
#pragma once
// A loopback download endpoint for update tests: files served by path (404 for the rest), a
// key pair made at test time whose public key the program trusts for the test, and a recording
// installer. The program's download base points at the server while the fixture lives.

#include <openssl/evp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/net/internet_component.h"
#include "gui/updates/signed_package.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

class UpdateServer {
 public:
  explicit UpdateServer(HttpsTestServer::Transport transport = HttpsTestServer::Transport::Tls)
      : transport_(transport),
        key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
    // A raw Ed25519 public key has 32 bytes; size passes the buffer's capacity in and the length
    // out.
    std::string publicKey(32, '\0');
    size_t size = publicKey.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(publicKey.data()),
                                &size);
    previousKey_ = SetUpdatePublicKey(publicKey);
    previousInstaller_ = SetPackageInstaller([this](const std::string& path) {
      std::lock_guard lock(lock_);
      installed.push_back(path);
    });
    component.SetCaFile(server_.CaFile());
  }
  // Runs before the members are destroyed, so the installer that captures this object is gone
  // before its lock and list are.
  ~UpdateServer() {
    SetUpdatePublicKey(previousKey_);
    SetPackageInstaller(previousInstaller_);
  }

  std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }
  // The path is looked up as the request sends it, leading slash included; serving it again
  // replaces the body.
  void Serve(const std::string& path, const std::string& body) {
    std::lock_guard lock(lock_);
    files_[path] = body;
  }
  // The package and its signature by the test key.
  void ServeSigned(const std::string& path, const std::string& body) {
    // Each call takes the lock itself, as a std::mutex cannot be locked twice by one thread.
    Serve(path, body);
    Serve(path + ".sig", Sign(body));
  }
  std::string Sign(const std::string& body) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest argument is null and the body is signed in
    // one call, giving 64 bytes.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    std::string signature(64, '\0');
    size_t size = signature.size();
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(body.data()), body.size());
    return signature;
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    // Targets keep their query string, which Answer cuts off.
    for (const HttpRequest& request : server_.Requests()) targets.push_back(request.Target);
    return targets;
  }
  std::vector<std::string> Installed() {
    std::lock_guard lock(lock_);
    return installed;
  }

  TVEQInternetComponent component;
  std::vector<std::string> installed;

 private:
  HttpResponse Answer(const HttpRequest& request) {
    std::lock_guard lock(lock_);
    // "/a.exe?v=1" is looked up as "/a.exe"; without a "?" find gives npos and the whole target is
    // kept.
    const std::string path = request.Target.substr(0, request.Target.find('?'));
    const auto it = files_.find(path);
    if (it == files_.end()) return {404, "Not Found", {}, ""};
    return {200, "OK", {}, it->second};
  }

  HttpsTestServer::Transport transport_;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::mutex lock_;
  std::map<std::string, std::string> files_;
  // Declared after the transport, lock and file map it uses, so they exist before the first
  // request and outlast the server.
  HttpsTestServer server_{transport_,
                          [this](const HttpRequest& request) { return Answer(request); }};
  // Needs the server's address, so it has to follow server_.
  ScopedEnv base_{std::string(kProgramDownloadEnv).c_str(), server_.BaseUrl().c_str()};
  std::string previousKey_;
  TPackageInstaller previousInstaller_;
};

}  // namespace veq::test
