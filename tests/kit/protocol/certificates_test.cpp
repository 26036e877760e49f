// The root and the leaves: where the root and its key are kept, that a kept root is loaded again,
// and what a leaf holds, how long it lives and when the cache gives it again.

#include <gtest/gtest.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "kit/protocol/leaf_issuer.h"
#include "kit/protocol/root_certificate.h"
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

}  // namespace
}  // namespace veq::test
