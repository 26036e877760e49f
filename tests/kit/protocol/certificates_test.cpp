// The root and the leaves: where the root and its key are kept, that a kept root is loaded again,
// what a leaf carries, how long it lives and when the cache gives it again, and where the system's
// roots are read from.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/protocol/leaf_issuer.h"
#include "kit/protocol/root_certificate.h"
#include "kit/protocol/tls_contexts.h"
#include "tests/support/temp_dir.h"

namespace veq::test {
namespace {

using kit::TLeafIssuer;
using kit::TRootCertificate;

constexpr std::time_t kDay = 24 * 60 * 60;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::time_t NotAfter(X509* cert) {
  std::tm end{};
  ASN1_TIME_to_tm(X509_get0_notAfter(cert), &end);
  return timegm(&end);
}

std::string SubjectAltName(X509* cert) {
  GENERAL_NAMES* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  std::string text;
  if (names != nullptr && sk_GENERAL_NAME_num(names) == 1) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, 0);
    if (name->type == GEN_DNS) {
      text = "DNS:" +
             std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                         ASN1_STRING_length(name->d.dNSName));
    } else if (name->type == GEN_IPADD) {
      text = "IP:" + std::to_string(ASN1_STRING_length(name->d.iPAddress)) + " bytes";
    }
  }
  GENERAL_NAMES_free(names);
  return text;
}

TEST(CertificatesTest, TheRootIsKeptInThePrivateFolderAndLoadedAgain) {
  TempDir dir;
  const std::string state = dir.Path() + "state";
  const auto made = TRootCertificate::LoadOrMake("Tessaline 4", state);
  EXPECT_EQ(ModeOf(state + "/ssl"), 0700u);
  EXPECT_EQ(ModeOf(state + "/ssl/Tessaline 4.key"), 0600u);
  EXPECT_EQ(X509_check_ca(made->Certificate()), 1);
  EXPECT_EQ(X509_check_issued(made->Certificate(), made->Certificate()), X509_V_OK);

  const auto loaded = TRootCertificate::LoadOrMake("Tessaline 4", state);
  EXPECT_EQ(X509_cmp(made->Certificate(), loaded->Certificate()), 0);
  // Another name is another root.
  const auto other = TRootCertificate::LoadOrMake("Other 4", state);
  EXPECT_NE(X509_cmp(made->Certificate(), other->Certificate()), 0);

  const std::string der = dir.Path() + "data/SSL/Tessaline 4.cer";
  ASSERT_TRUE(made->WriteDer(der));
  EXPECT_GT(std::filesystem::file_size(der), 100u);
  EXPECT_THROW(TRootCertificate::LoadOrMake("a/b", state), std::runtime_error);
}

TEST(CertificatesTest, LeavesNameTheHostLiveNoLongerThanTheSiteAndAreCached) {
  TempDir dir;
  TLeafIssuer issuer(TRootCertificate::LoadOrMake("Tessaline 4", dir.Path() + "state"), 2);
  const std::time_t now = std::time(nullptr);
  const std::time_t siteEnd = now + 30 * kDay;

  const kit::TCertPtr leaf = issuer.Issue("www.test.example", siteEnd);
  EXPECT_EQ(SubjectAltName(leaf.get()), "DNS:www.test.example");
  EXPECT_EQ(X509_check_issued(issuer.Root().Certificate(), leaf.get()), X509_V_OK);
  EXPECT_EQ(X509_check_purpose(leaf.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
  EXPECT_EQ(X509_check_ca(leaf.get()), 0);
  EXPECT_EQ(NotAfter(leaf.get()), siteEnd);
  std::time_t dayAgo = now - kDay + 60;
  EXPECT_LT(X509_cmp_time(X509_get0_notBefore(leaf.get()), &dayAgo), 0);
  EXPECT_EQ(X509_get_signature_nid(leaf.get()), NID_ecdsa_with_SHA256);
  EXPECT_EQ(issuer.Made(), 1u);

  // The same host again: the cached leaf.
  EXPECT_EQ(X509_cmp(issuer.Issue("www.test.example", siteEnd).get(), leaf.get()), 0);
  EXPECT_EQ(issuer.Made(), 1u);
  // The site's certificate now ends earlier: a new leaf, no longer-lived than it.
  EXPECT_EQ(NotAfter(issuer.Issue("www.test.example", siteEnd - kDay).get()), siteEnd - kDay);
  EXPECT_EQ(issuer.Made(), 2u);

  // Capped at 397 days; an address gets an IP name.
  const kit::TCertPtr address = issuer.Issue("192.0.2.7", now + 1000 * kDay);
  EXPECT_LE(NotAfter(address.get()), std::time(nullptr) + 397 * kDay);
  EXPECT_GE(NotAfter(address.get()), now + 397 * kDay);
  EXPECT_EQ(SubjectAltName(address.get()), "IP:4 bytes");

  // Two leaves fit: the least recently used goes first.
  issuer.Issue("c.test", siteEnd);
  const std::size_t made = issuer.Made();
  issuer.Issue("c.test", siteEnd);
  issuer.Issue("192.0.2.7", now + 1000 * kDay);
  EXPECT_EQ(issuer.Made(), made);
  issuer.Issue("www.test.example", siteEnd - kDay);
  EXPECT_EQ(issuer.Made(), made + 1);
}

// A site may stall its handshake until the certificate that was checked has ended: whenever the
// leaf is asked for, it lives at least kLeafLeastLife more, or there is none.
TEST(CertificatesTest, NoLeafEndsBeforeTheApplicationCanUseIt) {
  TempDir dir;
  std::time_t now = std::time(nullptr);
  TLeafIssuer issuer(TRootCertificate::LoadOrMake("Tessaline 4", dir.Path() + "state"), 4,
                     [&now] { return now; });
  struct Case {
    const char* name;
    std::time_t siteEndsIn;  // seconds from now
    bool leaf;
  };
  const Case cases[] = {
      {"ended a day ago", -kDay, false},
      {"ends now", 0, false},
      {"ends within the least life", kit::kLeafLeastLife - 1, false},
      {"ends just after it", kit::kLeafLeastLife, true},
      {"ends in a day", kDay, true},
  };
  int host = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "site" + std::to_string(++host) + ".test";
    const kit::TCertPtr leaf = issuer.Issue(name, now + c.siteEndsIn);
    ASSERT_EQ(leaf != nullptr, c.leaf);
    if (leaf != nullptr) {
      EXPECT_EQ(NotAfter(leaf.get()), now + c.siteEndsIn);
    }
  }
  // The cached leaf is not handed out once it would end too soon, nor is a new one made.
  const std::time_t siteEnd = now + kDay;
  ASSERT_NE(issuer.Issue("d.test", siteEnd), nullptr);
  now = siteEnd - kit::kLeafLeastLife;
  EXPECT_NE(issuer.Issue("d.test", siteEnd), nullptr);
  now += 1;
  EXPECT_EQ(issuer.Issue("d.test", siteEnd), nullptr);
}

TEST(CertificatesTest, ConnectionsAskingAtOnceGetOneLeafPerHost) {
  TempDir dir;
  TLeafIssuer issuer(TRootCertificate::LoadOrMake("Tessaline 4", dir.Path() + "state"));
  const std::time_t siteEnd = std::time(nullptr) + 30 * kDay;
  constexpr int kThreads = 8;
  const std::vector<std::string> hosts = {"a.test", "b.test"};
  std::vector<kit::TCertPtr> leaves(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { leaves[t] = issuer.Issue(hosts[t % 2], siteEnd); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(issuer.Made(), hosts.size());
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_NE(leaves[t], nullptr);
    EXPECT_EQ(SubjectAltName(leaves[t].get()), "DNS:" + hosts[t % 2]);
    EXPECT_EQ(X509_cmp(leaves[t].get(), leaves[t % 2].get()), 0);
  }
}

std::string CommonName(X509* cert) {
  char name[256] = "";
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
  return name;
}

bool CriticalSubjectAltName(X509* cert) {
  const int at = X509_get_ext_by_NID(cert, NID_subject_alt_name, -1);
  return at >= 0 && X509_EXTENSION_get_critical(X509_get_ext(cert, at)) == 1;
}

// Whether a client that trusts the root accepts the leaf for the host.
bool VerifiesIn(X509_STORE* store, X509* leaf, const std::string& host) {
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, leaf, nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  const bool ok = X509_verify_cert(context) == 1;
  X509_STORE_CTX_free(context);
  return ok;
}

bool Verifies(X509* root, X509* leaf, const std::string& host) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  const bool ok = VerifiesIn(store, leaf, host);
  X509_STORE_free(store);
  return ok;
}

void WritePem(X509* cert, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  PEM_write_X509(file, cert);
  std::fclose(file);
}

TEST(CertificatesTest, ANameTooLongForTheCommonNameIsCarriedByTheSanAlone) {
  TempDir dir;
  TLeafIssuer issuer(TRootCertificate::LoadOrMake("Tessaline 4", dir.Path() + "state"));
  const std::string label(60, 'a');
  struct Case {
    const char* name;
    std::string host;
    bool commonName;  // the CN is the host; else there is none and the SAN is critical
  };
  const Case cases[] = {
      {"short", "www.test.example", true},
      {"64 characters", std::string(51, 'b') + ".test.example", true},
      {"65 characters", std::string(52, 'b') + ".test.example", false},
      {"a long name", label + "." + label + "." + label + ".test.example", false},
      {"a comma stays in the one name", "a.test,DNS:other.test", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kit::TCertPtr leaf = issuer.Issue(c.host, std::time(nullptr) + 30 * kDay);
    EXPECT_EQ(CommonName(leaf.get()), c.commonName ? c.host : "");
    EXPECT_EQ(CriticalSubjectAltName(leaf.get()), !c.commonName);
    EXPECT_EQ(SubjectAltName(leaf.get()), "DNS:" + c.host);
    EXPECT_TRUE(Verifies(issuer.Root().Certificate(), leaf.get(), c.host));
    EXPECT_FALSE(Verifies(issuer.Root().Certificate(), leaf.get(), "other.test"));
  }
}

// The system's roots are read from the hashed folder when a chain asks, the bundle only where
// the folder cannot serve or the user named it.
TEST(CertificatesTest, SystemRootsComeFromTheHashedFolderAndTheBundleOnlyWhenNeeded) {
  TempDir dir;
  TLeafIssuer issuer(TRootCertificate::LoadOrMake("Tessaline 4", dir.Path() + "state"));
  TLeafIssuer stranger(TRootCertificate::LoadOrMake("Stranger", dir.Path() + "other"));
  const kit::TCertPtr leaf = issuer.Issue("www.test.example", std::time(nullptr) + 30 * kDay);
  X509* root = issuer.Root().Certificate();
  X509* otherRoot = stranger.Root().Certificate();
  char hashed[16];
  std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(root));

  const std::string folder = dir.Path() + "certs";
  const std::string unhashed = dir.Path() + "plain";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(unhashed);
  WritePem(root, folder + "/" + hashed);
  WritePem(root, unhashed + "/root.pem");
  const std::string bundle = dir.Path() + "bundle.pem";
  const std::string otherBundle = dir.Path() + "other.pem";
  WritePem(root, bundle);
  WritePem(otherRoot, otherBundle);

  struct Case {
    const char* name;
    std::string folder;
    std::string file;
    bool forceFile;
    bool used;
    bool verifies;
    bool inStoreBeforeAsked;  // a root sits in the store before any chain asked for one
  };
  const Case cases[] = {
      {"hashed folder, another bundle", folder, otherBundle, false, true, true, false},
      {"hashed folder, no bundle", folder, dir.Path() + "none.pem", false, true, true, false},
      {"folder without hashed names", unhashed, bundle, false, true, true, true},
      {"no folder", dir.Path() + "none", bundle, false, true, true, true},
      {"bundle named by the user", folder, otherBundle, true, true, true, true},
      {"a list of folders", unhashed + ":" + folder, otherBundle, false, true, true, false},
      {"nothing usable", dir.Path() + "none", dir.Path() + "none.pem", false, false, false, false},
      {"roots that do not sign it", unhashed, otherBundle, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    X509_STORE* store = X509_STORE_new();
    EXPECT_EQ(kit::UseSystemRoots(store, c.folder, c.file, c.forceFile), c.used);
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) > 0, c.inStoreBeforeAsked);
    EXPECT_EQ(VerifiesIn(store, leaf.get(), "www.test.example"), c.verifies);
    EXPECT_EQ(ERR_peek_error(), 0u);
    X509_STORE_free(store);
  }
}

}  // namespace
}  // namespace veq::test
