#include "platform/certs/system_trust_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "foundation/files/file_utils.h"
#include "foundation/system/process_utils.h"
#include "platform/certs/browser_policies.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/certificate_maker.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

std::string ReadStoreFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Der(const TKeyAndCertificate& pair) {
  return ReadCertificates(pair.CertificatePem).at(0);
}

// The store on a temporary folder; its update command appends a line to "updates".
class LocalCaFolderStoreTest : public ::testing::Test {
 protected:
  LocalCaFolderStoreTest()
      : store_(dir_.Path() + "store",
               {"/bin/sh", "-c", "echo update >> " + dir_.Path() + "updates"}) {}

  std::vector<std::string> StoredFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_.Path() + "store", error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  size_t Updates() const {
    const std::string text = ReadStoreFile(dir_.Path() + "updates");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // Runs openssl in the test's folder.
  TProcessResult OpenSsl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return TProcessUtils::ExecuteAndCapture(argv, dir_.Path(), 30000);
  }

  test::TempDir dir_;
  TLocalCaFolderStore store_;
  TKeyAndCertificate root_ = MakeRootCertificate("Velmora Personal CA", "local.example.test");
  TKeyAndCertificate other_ = MakeRootCertificate("Someone Else", "other.example.test");
};

TEST_F(LocalCaFolderStoreTest, EveryInputFormLandsAsOnePemFilePerCertificate) {
  TFileUtils::WriteAllTextAtomic(dir_.Path() + "root.pem", root_.CertificatePem);
  TFileUtils::WriteAllTextAtomic(dir_.Path() + "other.pem", other_.CertificatePem);
  ASSERT_EQ(OpenSsl({"crl2pkcs7", "-nocrl", "-certfile", "root.pem", "-certfile", "other.pem",
                     "-outform", "DER", "-out", "bundle.p7b"})
                .ExitCode,
            0);
  const std::string bundleDer = ReadStoreFile(dir_.Path() + "bundle.p7b");
  const std::string bundlePem = OpenSsl({"pkcs7", "-inform", "DER", "-in", "bundle.p7b"}).Output;
  const std::string rootFile = CertificateFingerprint(Der(root_)) + ".crt";
  const std::string otherFile = CertificateFingerprint(Der(other_)) + ".crt";

  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> files;
  } cases[] = {
      {"DER certificate", Der(root_), {rootFile}},
      {"PEM certificate", root_.CertificatePem, {rootFile}},
      {"PEM with a key block first", root_.Combined(), {rootFile}},
      {"PKCS #7, DER", bundleDer, {rootFile, otherFile}},
      {"PKCS #7, PEM", bundlePem, {rootFile, otherFile}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.Path() + "store");
    fs::remove(dir_.Path() + "updates");
    ASSERT_FALSE(c.bytes.empty());
    EXPECT_TRUE(store_.AddCertificate(c.bytes));
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(StoredFiles(), expected);
    EXPECT_EQ(ReadStoreFile(dir_.Path() + "store/" + rootFile), root_.CertificatePem);
    EXPECT_EQ(fs::status(dir_.Path() + "store/" + rootFile).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(dir_.Path() + "store").permissions(), fs::perms(0755));
    EXPECT_EQ(Updates(), 1u);
  }
  // An equal certificate in place changes nothing and runs no update.
  EXPECT_TRUE(store_.AddCertificate(Der(root_)));
  EXPECT_EQ(StoredFiles().size(), 2u);
  EXPECT_EQ(Updates(), 1u);
}

TEST_F(LocalCaFolderStoreTest, UnreadableInputOrAFailedUpdateIsRefused) {
  for (const std::string& bytes :
       {std::string("not a certificate"), std::string("\x30\x03\x02\x01\x01", 5),
        std::string("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")}) {
    EXPECT_FALSE(store_.AddCertificate(bytes));
  }
  EXPECT_TRUE(StoredFiles().empty());
  EXPECT_EQ(Updates(), 0u);

  // A failed update leaves no file behind, so that the next addition runs it again.
  TLocalCaFolderStore failing(dir_.Path() + "store", {"/bin/false"});
  EXPECT_FALSE(failing.AddCertificate(Der(root_)));
  EXPECT_TRUE(StoredFiles().empty());
  TLocalCaFolderStore missing(dir_.Path() + "store", {dir_.Path() + "no-such-command"});
  EXPECT_FALSE(missing.AddCertificate(Der(root_)));
  EXPECT_TRUE(store_.AddCertificate(Der(root_)));
  EXPECT_EQ(Updates(), 1u);
}

TEST_F(LocalCaFolderStoreTest, RemovalTakesOnlyTheIssuersCertificates) {
  ASSERT_TRUE(store_.AddCertificate(Der(root_)));
  ASSERT_TRUE(store_.AddCertificate(Der(other_)));
  // Files that are no certificate, or not ours by extension, stay.
  TFileUtils::WriteAllTextAtomic(dir_.Path() + "store/notes.crt", "hello");
  TFileUtils::WriteAllTextAtomic(dir_.Path() + "store/kept.pem", root_.CertificatePem);
  fs::remove(dir_.Path() + "updates");

  EXPECT_FALSE(store_.RemoveCertificatesIssuedBy({"Velmora"}).Removed);
  EXPECT_EQ(Updates(), 0u);
  const TTrustRemoval removal = store_.RemoveCertificatesIssuedBy({"velmora PERSONAL ca"});
  EXPECT_TRUE(removal.Removed);
  EXPECT_TRUE(removal.Left.empty()) << "kept.pem is no file the store trusts";
  EXPECT_EQ(Updates(), 1u);
  std::vector<std::string> expected{CertificateFingerprint(Der(other_)) + ".crt", "kept.pem",
                                    "notes.crt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(StoredFiles(), expected);
  EXPECT_FALSE(store_.RemoveCertificatesIssuedBy({"Velmora Personal CA"}).Removed);

  TLocalCaFolderStore absent(dir_.Path() + "no-folder", {"/bin/true"});
  const TTrustRemoval none = absent.RemoveCertificatesIssuedBy({"Someone Else"});
  EXPECT_FALSE(none.Removed);
  EXPECT_TRUE(none.Left.empty());
}

// Both roots go in with one run of the update command, and out again with one run of it and of
// each hook, which is told of both; a name that matches nothing changes nothing.
TEST_F(LocalCaFolderStoreTest, BothRootsGoInAndOutWithOneRunOfTheUpdateAndItsHooks) {
  const TKeyAndCertificate kit = MakeRootCertificate("Tessaline 4", "kit.example.test");
  const std::string certs = dir_.Path() + "certs";
  const std::string hooks = dir_.Path() + "hooks";
  const std::string hookRuns = dir_.Path() + "hook-runs";
  for (const std::string& folder : {certs, hooks}) fs::create_directories(folder);
  TFileUtils::WriteAllTextAtomic(
      hooks + "/keystore", "#!/bin/sh\necho run >> " + hookRuns + "\ncat >> " + hookRuns + "\n");
  fs::permissions(hooks + "/keystore", fs::perms(0755));
  TLocalCaFolderStore store(dir_.Path() + "store",
                            {"/bin/sh", "-c", "echo update >> " + dir_.Path() + "updates"}, 0,
                            TTrustStoreReach{certs, hooks, {}, {}});

  ASSERT_TRUE(store.AddCertificate(kit.CertificatePem + root_.CertificatePem));
  EXPECT_EQ(Updates(), 1u);
  EXPECT_EQ(StoredFiles().size(), 2u);
  // The links the real command makes, which the removal takes out and tells the hooks of.
  std::vector<std::string> links;
  for (const TKeyAndCertificate* pair : {&kit, static_cast<const TKeyAndCertificate*>(&root_)}) {
    const std::string name = CertificateFingerprint(Der(*pair));
    links.push_back(certs + "/" + name + ".pem");
    fs::create_symlink(dir_.Path() + "store/" + name + ".crt", links.back());
  }

  const TTrustRemoval removal =
      store.RemoveCertificatesIssuedBy({"Tessaline 4", "Tessaline 3", "Velmora Personal CA"});
  EXPECT_TRUE(removal.Removed);
  EXPECT_EQ(removal.Left, std::vector<std::string>{});
  EXPECT_TRUE(StoredFiles().empty());
  EXPECT_EQ(Updates(), 2u);
  const std::string fed = ReadStoreFile(hookRuns);
  std::size_t hookRunCount = 0;
  for (std::size_t at = fed.find("run\n"); at != std::string::npos;
       at = fed.find("run\n", at + 1)) {
    ++hookRunCount;
  }
  EXPECT_EQ(hookRunCount, 1u) << fed;
  for (const std::string& link : links) {
    EXPECT_NE(fed.find("-" + link + "\n"), std::string::npos) << fed;
  }
  EXPECT_FALSE(store.RemoveCertificatesIssuedBy({"Tessaline 4", "Velmora Personal CA"}).Removed);
  EXPECT_EQ(Updates(), 2u);
}

// The real update command, confined to a system root: the certificate is trusted in the root's
// tree, in the stores its hooks feed and in the browsers' policies, and leaves them all again
// with no link left behind; the machine's store is untouched.
TEST_F(LocalCaFolderStoreTest, MachineStoreUnderASystemRootChangesOnlyThatTree) {
  if (!fs::exists("/usr/sbin/update-ca-certificates")) GTEST_SKIP() << "no update-ca-certificates";
  const std::string root = dir_.Path() + "root";
  const std::string certs = root + "/etc/ssl/certs/";
  const std::string bundle = certs + "ca-certificates.crt";
  const std::string file = root + "/usr/local/share/ca-certificates/tessaline/" +
                           CertificateFingerprint(Der(root_)) + ".crt";
  // The command links each trusted certificate into the certificates folder.
  const std::string link = certs + CertificateFingerprint(Der(root_)) + ".pem";
  // A hook, as the Java keystore's, records the lines it is fed.
  const std::string hookInput = dir_.Path() + "hook-input";
  for (const char* folder : {"/etc/ca-certificates/update.d", "/usr/share/ca-certificates"}) {
    fs::create_directories(root + folder);
  }
  TFileUtils::WriteAllTextAtomic(root + "/etc/ca-certificates/update.d/keystore",
                                 "#!/bin/sh\ncat >> " + hookInput + "\n");
  fs::permissions(root + "/etc/ca-certificates/update.d/keystore", fs::perms(0755));
  // Another trusted certificate, as a machine has them: the bundle is made without ours then.
  TFileUtils::WriteAllTextAtomic(root + "/usr/share/ca-certificates/other.crt",
                                 other_.CertificatePem);
  TFileUtils::WriteAllTextAtomic(root + "/etc/ca-certificates.conf", "other.crt\n");
  // The links, each with whether it leads anywhere.
  const auto linksIn = [&] {
    std::map<std::string, bool> links;
    for (const auto& entry : fs::directory_iterator(certs)) {
      if (entry.is_symlink()) links[entry.path().filename().string()] = fs::exists(entry.path());
    }
    return links;
  };
  {
    test::ScopedEnv systemRoot("TESSALINE_SYSTEM_ROOT", root.c_str());
    test::ScopedEnv temp("TMPDIR", dir_.Path().c_str());
    const std::shared_ptr<ISystemTrustStore> store = MakeMachineTrustStore();
    const TBrowserPolicyFiles policies = MachineBrowserPolicyFiles();

    ASSERT_TRUE(store->AddCertificate(Der(root_)));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(ReadStoreFile(bundle).find(root_.CertificatePem), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(link));
    const std::size_t links = linksIn().size();
    EXPECT_EQ(links, 4u) << "a link and a hash link each";
    const std::string fed = ReadStoreFile(hookInput);
    EXPECT_NE(fed.find("+" + link + "\n"), std::string::npos) << fed;
    EXPECT_NE(ReadStoreFile(policies.Firefox).find(CertificateFingerprint(Der(root_))),
              std::string::npos);
    EXPECT_TRUE(fs::exists(policies.Chromium));

    // In place: the restart's addition runs neither the command nor its hooks.
    const auto bundleTime = fs::last_write_time(bundle);
    ASSERT_TRUE(store->AddCertificate(root_.CertificatePem));
    EXPECT_EQ(fs::last_write_time(bundle), bundleTime);
    EXPECT_EQ(ReadStoreFile(hookInput), fed);

    const TTrustRemoval removal = store->RemoveCertificatesIssuedBy({"Velmora Personal CA"});
    EXPECT_TRUE(removal.Removed);
    EXPECT_TRUE(removal.Left.empty()) << removal.Left.front();
    EXPECT_EQ(ReadStoreFile(bundle).find(root_.CertificatePem), std::string::npos);
    const std::map<std::string, bool> left = linksIn();
    EXPECT_EQ(left.size(), links - 2);
    for (const auto& [name, leads] : left) EXPECT_TRUE(leads) << name << " leads nowhere";
    EXPECT_EQ(ReadStoreFile(hookInput), fed + "-" + link + "\n");
    EXPECT_NE(ReadStoreFile(bundle).find(other_.CertificatePem), std::string::npos);
    EXPECT_FALSE(fs::exists(policies.Firefox));
    EXPECT_FALSE(fs::exists(policies.Chromium));
  }
  EXPECT_FALSE(fs::exists(std::string(TLocalCaFolderStore::kDefaultFolder) +
                          CertificateFingerprint(Der(root_)) + ".crt"));
}

// An update that fails after making its link (killed at the service's stop, say) leaves no link
// either: the next addition's run announces the certificate to the hooks again.
TEST_F(LocalCaFolderStoreTest, AFailedUpdateLeavesNoLinkThatHidesTheNextAddition) {
  if (!fs::exists("/usr/sbin/update-ca-certificates")) GTEST_SKIP() << "no update-ca-certificates";
  const std::string root = dir_.Path() + "root";
  const std::string certs = root + "/etc/ssl/certs";
  const std::string hooks = root + "/etc/ca-certificates/update.d";
  const std::string folder = root + "/usr/local/share/ca-certificates/tessaline/";
  const std::string hookInput = dir_.Path() + "hook-input";
  for (const std::string& made : {certs, hooks, root + "/usr/share/ca-certificates"}) {
    fs::create_directories(made);
  }
  // A machine's own certificates: with none listed the command would relink everything afresh.
  TFileUtils::WriteAllTextAtomic(root + "/usr/share/ca-certificates/other.crt",
                                 other_.CertificatePem);
  TFileUtils::WriteAllTextAtomic(root + "/etc/ca-certificates.conf", "other.crt\n");
  TFileUtils::WriteAllTextAtomic(hooks + "/keystore", "#!/bin/sh\ncat >> " + hookInput + "\n");
  fs::permissions(hooks + "/keystore", fs::perms(0755));
  const std::string update = "TMPDIR=" + dir_.Path() + " update-ca-certificates --certsconf " +
                             root + "/etc/ca-certificates.conf --certsdir " + root +
                             "/usr/share/ca-certificates" + " --localcertsdir " + root +
                             "/usr/local/share/ca-certificates --etccertsdir " + certs +
                             " --hooksdir " + hooks + " >/dev/null";
  const TTrustStoreReach reach{certs, hooks, {}, {}};
  const std::string link = certs + "/" + CertificateFingerprint(Der(root_)) + ".pem";

  TLocalCaFolderStore failing(folder, {"/bin/sh", "-c", update + " && exit 1"}, 0, reach);
  EXPECT_FALSE(failing.AddCertificate(Der(root_)));
  EXPECT_FALSE(fs::is_symlink(link));

  TLocalCaFolderStore working(folder, {"/bin/sh", "-c", update}, 0, reach);
  ASSERT_TRUE(working.AddCertificate(Der(root_)));
  const std::string fed = ReadStoreFile(hookInput);
  const std::string other = certs + "/other.pem";
  EXPECT_EQ(fed, "+" + other + "\n+" + link + "\n-" + link + "\n+" + link + "\n");
}

// A machine whose only trusted certificate was ours: the update command makes no bundle from
// nothing, and keeps the last one, which the removal empties itself.
TEST_F(LocalCaFolderStoreTest, TheLastCertificateLeavesTheBundleToo) {
  if (!fs::exists("/usr/sbin/update-ca-certificates")) GTEST_SKIP() << "no update-ca-certificates";
  const std::string root = dir_.Path() + "root";
  const std::string bundle = root + "/etc/ssl/certs/ca-certificates.crt";
  test::ScopedEnv systemRoot("TESSALINE_SYSTEM_ROOT", root.c_str());
  test::ScopedEnv temp("TMPDIR", dir_.Path().c_str());
  const std::shared_ptr<ISystemTrustStore> store = MakeMachineTrustStore();
  ASSERT_TRUE(store->AddCertificate(Der(root_)));
  ASSERT_EQ(ReadStoreFile(bundle), root_.CertificatePem);
  EXPECT_TRUE(store->RemoveCertificatesIssuedBy({"Velmora Personal CA"}).Removed);
  EXPECT_EQ(ReadStoreFile(bundle), "");
}

// update-ca-certificates failing at a removal leaves the bundle as it was: the store takes the
// root out of it anyway. What may still trust the root is named: a copy in the bundle that the
// store did not put there, the stores of a hook that failed.
TEST_F(LocalCaFolderStoreTest, ARemovalWhoseUpdateFailsTakesTheRootOutOfTheBundleOrNamesWhatStays) {
  const std::string certs = dir_.Path() + "certs";
  const std::string hooks = dir_.Path() + "hooks";
  const std::string bundle = certs + "/ca-certificates.crt";
  const std::string file = dir_.Path() + "store/" + CertificateFingerprint(Der(root_)) + ".crt";
  // The root as someone else wrote it into the bundle, with CR LF line ends.
  std::string crlfCopy;
  for (const char c : root_.CertificatePem) {
    crlfCopy += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  const struct {
    const char* name;
    std::string bundleAfterAdding;
    std::string hook;  // a hook's script; empty: none
    std::string bundleAfterRemoval;
    std::vector<std::string> left;
  } cases[] = {
      {"the update alone failed",
       other_.CertificatePem + root_.CertificatePem,
       "",
       other_.CertificatePem,
       {}},
      {"a copy the store did not write",
       other_.CertificatePem + crlfCopy,
       "",
       other_.CertificatePem + crlfCopy,
       {"Velmora Personal CA in " + bundle}},
      {"a hook failed too",
       root_.CertificatePem + other_.CertificatePem,
       "#!/bin/sh\ncat >/dev/null\nexit 1\n",
       other_.CertificatePem,
       {"Velmora Personal CA in the stores fed by " + hooks + "/keystore, which failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& folder : {certs, hooks, dir_.Path() + "store"}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    // As a successful update left them.
    TFileUtils::WriteAllTextAtomic(file, root_.CertificatePem);
    TFileUtils::WriteAllTextAtomic(bundle, c.bundleAfterAdding);
    if (!c.hook.empty()) {
      TFileUtils::WriteAllTextAtomic(hooks + "/keystore", c.hook);
      fs::permissions(hooks + "/keystore", fs::perms(0755));
    }
    fs::create_symlink(file, certs + "/" + CertificateFingerprint(Der(root_)) + ".pem");

    TLocalCaFolderStore failing(dir_.Path() + "store", {"/bin/false"}, 0,
                                TTrustStoreReach{certs, hooks, {}, {}});
    const TTrustRemoval removal = failing.RemoveCertificatesIssuedBy({"Velmora Personal CA"});
    EXPECT_TRUE(removal.Removed);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadStoreFile(bundle), c.bundleAfterRemoval);
    EXPECT_EQ(removal.Left, c.left);
  }
}

// A hook that failed on a removal gets its lines again at each later removal, until it takes
// them: only then is nothing left. A link that is back (the certificate trusted again) is no
// removal any more.
TEST_F(LocalCaFolderStoreTest, TheLinesAHookFailedOnAreGivenToItAgainUntilItTakesThem) {
  const std::string certs = dir_.Path() + "certs";
  const std::string hooks = dir_.Path() + "hooks";
  const std::string pending = dir_.Path() + "data/hook-removals";
  const std::string fails = dir_.Path() + "hook-fails";
  const std::string input = dir_.Path() + "hook-input";
  const std::string file = dir_.Path() + "store/" + CertificateFingerprint(Der(root_)) + ".crt";
  const std::string link = certs + "/" + CertificateFingerprint(Der(root_)) + ".pem";
  for (const std::string& folder : {certs, hooks, dir_.Path() + "store"}) {
    fs::create_directories(folder);
  }
  TFileUtils::WriteAllTextAtomic(hooks + "/keystore", "#!/bin/sh\ncat >> " + input + "\n[ -e " +
                                                          fails + " ] && exit 1\nexit 0\n");
  fs::permissions(hooks + "/keystore", fs::perms(0755));
  TFileUtils::WriteAllTextAtomic(file, root_.CertificatePem);
  fs::create_symlink(file, link);
  TLocalCaFolderStore store(dir_.Path() + "store", {"/bin/true"}, 0,
                            TTrustStoreReach{certs, hooks, {}, pending});
  const std::vector<std::string> failed{"Velmora Personal CA in the stores fed by " + hooks +
                                        "/keystore, which failed"};
  const auto fed = [&] {
    const std::string text = ReadStoreFile(input);
    fs::remove(input);
    return text;
  };

  TFileUtils::WriteAllTextAtomic(fails, "");
  EXPECT_EQ(store.RemoveCertificatesIssuedBy({"Velmora Personal CA"}).Left, failed);
  EXPECT_EQ(fed(), "-" + link + "\n");
  // Nothing of the name is in the folder any more; the hook still has to take the line.
  EXPECT_EQ(store.RemoveCertificatesIssuedBy({"Velmora Personal CA"}).Left, failed);
  EXPECT_EQ(fed(), "-" + link + "\n");

  fs::remove(fails);
  EXPECT_EQ(store.RemoveCertificatesIssuedBy({"Velmora Personal CA"}).Left,
            std::vector<std::string>{});
  EXPECT_EQ(fed(), "-" + link + "\n");
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_EQ(store.RemoveCertificatesIssuedBy({"Velmora Personal CA"}).Left,
            std::vector<std::string>{});
  EXPECT_EQ(fed(), "") << "nothing left to tell";

  TFileUtils::WriteAllTextAtomic(pending, "-" + link + "\n");
  fs::create_symlink(file, link);
  EXPECT_EQ(store.RemoveCertificatesIssuedBy({"Someone Else"}).Left, std::vector<std::string>{});
  EXPECT_EQ(fed(), "") << "the link is back";
  EXPECT_FALSE(fs::exists(pending));
}

// A browser policy that trusts a certificate of the name fails the removal, whichever run put it
// there.
TEST_F(LocalCaFolderStoreTest, APolicyTrustingACertificateOfTheNameIsLeft) {
  const TBrowserPolicyFiles policies{dir_.Path() + "firefox/policies.json",
                                     dir_.Path() + "chromium/tessaline.json"};
  TLocalCaFolderStore store(dir_.Path() + "store", {"/bin/true"}, 0,
                            TTrustStoreReach{{}, {}, policies, {}});
  const std::string copy = dir_.Path() + "elsewhere/root.crt";
  fs::create_directories(dir_.Path() + "elsewhere");
  TFileUtils::WriteAllTextAtomic(copy, root_.CertificatePem);
  fs::create_directories(dir_.Path() + "firefox");
  fs::create_directories(dir_.Path() + "chromium");
  const std::string install =
      "{\"policies\": {\"Certificates\": {\"Install\": [\"" + copy + "\"]}}}";
  TFileUtils::WriteAllTextAtomic(policies.Firefox, install);
  EXPECT_EQ(store.RemoveCertificatesIssuedBy({"Velmora Personal CA"}).Left,
            std::vector<std::string>{"Velmora Personal CA in " + policies.Firefox});
  EXPECT_EQ(store.RemoveCertificatesIssuedBy({"Someone Else"}).Left, std::vector<std::string>{});
}

}  // namespace
}  // namespace veq
