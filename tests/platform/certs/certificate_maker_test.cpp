#include "platform/certs/certificate_maker.h"

#include <gtest/gtest.h>

#include "foundation/files/file_utils.h"
#include "foundation/system/process_utils.h"
#include "platform/certs/certificate_exception.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

class CertificateMakerTest : public ::testing::Test {
 protected:
  TProcessResult OpenSsl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return TProcessUtils::ExecuteAndCapture(argv, dir_.Path(), 30000);
  }
  void Write(const std::string& name, const std::string& text) {
    TFileUtils::WriteAllTextAtomic(dir_.Path() + name, text);
  }

  test::TempDir dir_;
  TKeyAndCertificate root_ = MakeRootCertificate("Velmora Personal CA", "local.example.test");
};

TEST_F(CertificateMakerTest, RootMayVouchForTheSelfHostOnly) {
  Write("root.pem", root_.CertificatePem);
  const TProcessResult text = OpenSsl({"x509", "-in", "root.pem", "-noout", "-subject", "-ext",
                                       "basicConstraints,keyUsage,nameConstraints"});
  ASSERT_EQ(text.ExitCode, 0) << text.Output;
  for (const char* expected :
       {"subject=CN = Velmora Personal CA", "CA:TRUE, pathlen:0", "Certificate Sign, CRL Sign",
        "Permitted:", "DNS:local.example.test", "Excluded:", "IP:0.0.0.0/0.0.0.0",
        "IP:0:0:0:0:0:0:0:0/0:0:0:0:0:0:0:0"}) {
    EXPECT_NE(text.Output.find(expected), std::string::npos) << expected << "\n" << text.Output;
  }

  const struct {
    const char* host;
    bool verifies;
  } cases[] = {
      {"local.example.test", true},
      {"sub.local.example.test", true},
      {"example.test", false},
      {"bank.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const TKeyAndCertificate server = MakeServerCertificate(c.host, root_);
    Write("server.pem", server.CertificatePem);
    const TProcessResult verify =
        OpenSsl({"verify", "-x509_strict", "-CAfile", "root.pem", "server.pem"});
    EXPECT_EQ(verify.ExitCode == 0, c.verifies) << verify.Output;
    if (!c.verifies) {
      EXPECT_NE(verify.Output.find("subtree violation"), std::string::npos);
    }
  }
}

TEST_F(CertificateMakerTest, ServerCertificateNamesItsHost) {
  const TKeyAndCertificate server = MakeServerCertificate("local.example.test", root_);
  EXPECT_EQ(server.PrivateKeyPem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(server.CertificatePem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  Write("server.pem", server.CertificatePem);
  const TProcessResult text =
      OpenSsl({"x509", "-in", "server.pem", "-noout", "-ext", "subjectAltName,extendedKeyUsage"});
  EXPECT_NE(text.Output.find("DNS:local.example.test"), std::string::npos) << text.Output;
  EXPECT_NE(text.Output.find("TLS Web Server Authentication"), std::string::npos);
}

TEST_F(CertificateMakerTest, KeyAndCertificateReadBackOnlyWhenTheyBelongTogether) {
  const auto again = ReadKeyAndCertificate(root_.Combined());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->CertificatePem, root_.CertificatePem);
  EXPECT_EQ(again->PrivateKeyPem, root_.PrivateKeyPem);

  const TKeyAndCertificate other = MakeRootCertificate("Other", "example.test");
  EXPECT_FALSE(ReadKeyAndCertificate(root_.PrivateKeyPem + other.CertificatePem));
  EXPECT_FALSE(ReadKeyAndCertificate(root_.CertificatePem));
  EXPECT_FALSE(ReadKeyAndCertificate(root_.PrivateKeyPem));
  EXPECT_FALSE(ReadKeyAndCertificate("garbage"));
}

TEST_F(CertificateMakerTest, HostNamesThatCouldBendTheExtensionsAreRefused) {
  for (const char* host : {"", "a,permitted;DNS:bank.example", "a b", "host\n"}) {
    SCOPED_TRACE(host);
    EXPECT_THROW(MakeRootCertificate("Root", host), ECertificateException);
    EXPECT_THROW(MakeServerCertificate(host, root_), ECertificateException);
  }
}

}  // namespace
}  // namespace veq
