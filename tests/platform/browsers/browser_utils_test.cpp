#include "platform/browsers/browser_utils.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "foundation/files/paths.h"
#include "foundation/files/unique_fd.h"
#include "foundation/system/spawn.h"
#include "platform/browsers/browser_databases.h"
#include "platform/certs/cert_utils.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/trust_log.h"
#include "tests/platform/browsers/awaited.h"
#include "tests/platform/certs/nss_test_tools.h"
#include "tests/support/recording_log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSelfHost = "local.example.test";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Touch(const std::string& path, const std::string& content = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << content;
}

std::vector<std::string> Sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

void ExpectAllRemoved(const TRootsRemoval& removal) {
  EXPECT_EQ(removal.Left, std::vector<std::string>{});
  EXPECT_EQ(removal.Kept, std::vector<std::string>{});
}

TEST(BrowserStorageTest, DatabaseVersionFollowsTheFileName) {
  const struct {
    const char* path;
    int version;
  } cases[] = {
      {"/home/a/.mozilla/firefox/p/cert9.db", 9},
      {"/home/a/.waterfox/p/cert8.db", 8},
      {"cert9.db", 9},
      {"/home/a/.opera/opcacrt6.dat", 0},
      {"/home/a/p/Cert9.db", 0},
      {"/home/a/p/cert9.db-journal", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetDBVersion(c.path), c.version);
  }
}

// A system root of the test's own with its homes, a data folder and a program folder.
class BrowserUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    Touch(Paths().AppDir + "nss/pwfile", "\n");
    users_ = Paths().UsersDir;
    rootHome_ = Paths().RootHomeDir;
    fs::create_directories(users_);
    // Never the machine's store, whatever a test forgets.
    TCertUtils::SetSystemTrustStore(std::make_shared<test::FakeTrustStore>());
  }
  void TearDown() override {
    TCertUtils::SetSystemTrustStore(nullptr);
    TCertUtils::SetCertutilPath({});
    TBrowserUtils::SetClock({});
  }

  const TBrowserWithStorage& Browser(const std::string& processName) const {
    for (const TBrowserWithStorage& browser : GetBrowsersWithStorage()) {
      if (browser.ProcessName == processName) return browser;
    }
    throw std::runtime_error("no browser " + processName);
  }

  // A certutil that appends its folder and arguments to "calls" ("<folder>: <arguments>"),
  // lists the content of "listing" and makes an empty cert9.db for -N (unless "fail-create"
  // exists); with "fail-list", listings fail, and below a folder named as "fail-in" says. Its
  // databases hold no key, unless "keys" exists.
  void UseFakeCertutil() {
    const std::string script = dir_.Path() + "certutil";
    std::ofstream(script)
        << "#!/bin/sh\n"
           "dir=\"$(dirname \"$0\")\"\n"
           "echo \"$(pwd -P): $*\" >> \"$dir/calls\"\n"
           "case \"$1\" in\n"
           "  -L) [ -e \"$dir/fail-list\" ] && exit 1\n"
           "      [ -e \"$dir/fail-in\" ] && pwd -P | grep -qF \"/$(cat \"$dir/fail-in\")/\" && "
           "exit 1\n"
           "      cat \"$dir/listing\" 2>/dev/null ;;\n"
           "  -K) [ -e \"$dir/keys\" ] && echo '< 0> rsa 88b7 (orphan)' && exit 0\n"
           "      echo 'certutil: no keys found'; exit 255 ;;\n"
           "  -N) [ -e \"$dir/fail-create\" ] && exit 1\n"
           "      : > cert9.db ;;\n"
           "esac\n"
           "exit 0\n";
    fs::permissions(script, fs::perms(0755));
    TCertUtils::SetCertutilPath(script);
  }
  // The calls the fake certutil logs for these runs in `folder`.
  std::string List(const std::string& folder) const { return folder + ": -L -d sql:."; }
  std::string Add(const std::string& folder, const std::string& name) const {
    return folder + ": -A -t TCu -n " + name + " -d sql:. -f " + Paths().AppDir + "nss/pwfile";
  }
  static std::string Create(const std::string& folder) {
    return folder + ": -N --empty-password -d sql:.";
  }
  std::string Calls() const { return ReadAll(dir_.Path() + "calls"); }
  // The calls so far, one per line; the list starts again.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    std::istringstream lines(Calls());
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    fs::remove(dir_.Path() + "calls");
    return calls;
  }
  void SetListing(const std::string& names) { std::ofstream(dir_.Path() + "listing") << names; }

  // Both roots' files, with any content (the fake certutil reads none).
  void WriteRootFiles() {
    Touch(Paths().SSLDir + "Tessaline 4.cer", "KIT");
    Touch(Paths().LocalDir + std::string(kPersonalCaFileName), "OWN");
  }

  test::TempDir dir_;
  test::ScopedEnv systemRoot_{"TESSALINE_SYSTEM_ROOT", (dir_.Path() + "root").c_str()};
  std::string users_;
  std::string rootHome_;
};

TEST_F(BrowserUtilsTest, StorageFilesAreFoundAtAnyDepthInEveryHome) {
  Touch(users_ + "/alice/.mozilla/firefox/a.default/cert9.db");
  Touch(users_ + "/alice/.mozilla/firefox/a.default/cert8.db");
  Touch(users_ + "/alice/.mozilla/firefox/deep/er/b/cert9.db");
  Touch(users_ + "/alice/.mozilla/firefox/a.default/key4.db");
  Touch(users_ + "/bob/.mozilla/firefox/p/cert9.db");
  Touch(users_ + "/bob/.opera/opcacrt6.dat");
  Touch(users_ + "/bob/.pki/nssdb/cert9.db");
  Touch(users_ + "/carol/.local/share/pki/nssdb/cert9.db");
  Touch(users_ + "/carol/Mozilla/firefox/p/cert9.db");  // not a search path
  Touch(users_ + "/a-file-not-a-home");
  Touch(rootHome_ + "/.mozilla/firefox/r.default/cert9.db");
  Touch(users_ + "/dave/.local/share/pki/nssdb/cert9.db");
  // A link is never followed: the database counts where it lies.
  fs::create_directories(users_ + "/dave/.pki");
  fs::create_directory_symlink(users_ + "/dave/.local/share/pki/nssdb",
                               users_ + "/dave/.pki/nssdb");

  EXPECT_EQ(Sorted(FindStorageFiles(Browser("firefox"))),
            Sorted({users_ + "/alice/.mozilla/firefox/a.default/cert8.db",
                    users_ + "/alice/.mozilla/firefox/a.default/cert9.db",
                    users_ + "/alice/.mozilla/firefox/deep/er/b/cert9.db",
                    users_ + "/bob/.mozilla/firefox/p/cert9.db",
                    rootHome_ + "/.mozilla/firefox/r.default/cert9.db"}));
  EXPECT_EQ(FindStorageFiles(Browser("opera")),
            std::vector<std::string>{users_ + "/bob/.opera/opcacrt6.dat"});
  EXPECT_EQ(Sorted(FindStorageFiles(Browser("chromium"))),
            Sorted({users_ + "/bob/.pki/nssdb/cert9.db",
                    users_ + "/carol/.local/share/pki/nssdb/cert9.db",
                    users_ + "/dave/.local/share/pki/nssdb/cert9.db"}));

  fs::remove_all(users_);
  fs::remove_all(rootHome_);
  EXPECT_TRUE(FindStorageFiles(Browser("firefox")).empty());
}

TEST_F(BrowserUtilsTest, AProfilesIniNamesProfilesOutsideTheSearchFolderEachOnce) {
  const std::string firefox = users_ + "/alice/.mozilla/firefox";
  const std::string elsewhere = users_ + "/alice/Profiles elsewhere/work";
  Touch(firefox + "/rel.default/cert9.db");
  Touch(elsewhere + "/cert9.db");
  Touch(elsewhere + "/cert8.db");
  Touch(users_ + "/alice/no-database/prefs.js");
  Touch(users_ + "/alice/unlisted/cert9.db");
  Touch(firefox + "/profiles.ini",
        "[General]\r\nStartWithLastProfile=1\r\n\r\n"
        "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=rel.default\r\n\r\n"
        "[Profile1]\r\nName=work\r\nIsRelative=0\r\nPath=" +
            elsewhere +
            "\r\n\r\n"
            "[Profile2]\r\nName=empty\r\nIsRelative=1\r\nPath=../../no-database\r\n\r\n"
            "[Profile3]\r\nName=no flag\r\nPath=" +
            users_ +
            "/alice/unlisted\r\n\r\n"
            "[Profile4]\r\nName=relative as absolute\r\nIsRelative=0\r\nPath=unlisted\r\n\r\n"
            "[Install4F96D1932A9F858E]\r\nDefault=" +
            users_ + "/alice/unlisted\r\n");

  EXPECT_EQ(Sorted(FindStorageFiles(Browser("firefox"))),
            Sorted({firefox + "/rel.default/cert9.db", elsewhere + "/cert8.db",
                    elsewhere + "/cert9.db"}));
}

// A link in the users' folder is no home, wherever it leads, and is reported once.
TEST_F(BrowserUtilsTest, AHomeThatIsALinkIsLeftAloneAndReportedOnce) {
  const auto log = std::make_shared<test::RecordingLog>();
  TTrustLog::Set(log);
  Touch(dir_.Path() + "elsewhere/.mozilla/firefox/p/cert9.db");
  fs::create_directory_symlink(dir_.Path() + "elsewhere", users_ + "/eve");
  Touch(users_ + "/alice/.mozilla/firefox/p/cert9.db");
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(FindStorageFiles(Browser("firefox")),
              std::vector<std::string>{users_ + "/alice/.mozilla/firefox/p/cert9.db"});
  }
  TTrustLog::Set(nullptr);
  EXPECT_EQ(log->Lines(), std::vector<std::string>{"[Cert] Left alone in the users' folder: " +
                                                   users_ + "/eve is a link, no home."});
}

// The profiles a profiles.ini names count against the search's bound on entries with the
// folders' own: a home whose folders spent it gets no profile opened.
TEST_F(BrowserUtilsTest, AProfilesIniIsFollowedOnlyWithinTheSearchBound) {
  const std::string firefox = users_ + "/alice/.mozilla/firefox";
  const std::string elsewhere = users_ + "/alice/elsewhere";
  Touch(elsewhere + "/cert9.db");
  Touch(firefox + "/profiles.ini", "[Profile0]\nIsRelative=0\nPath=" + elsewhere + "\n");
  EXPECT_EQ(FindStorageFiles(Browser("firefox")),
            std::vector<std::string>{elsewhere + "/cert9.db"});

  for (int i = 0; i < kMaxSearchEntries; ++i) {
    const TUniqueFd file(firefox + "/f" + std::to_string(i), O_WRONLY | O_CREAT, 0600);
  }
  EXPECT_TRUE(FindStorageFiles(Browser("firefox")).empty());
}

TEST_F(BrowserUtilsTest, AProfilesIniLeadsOnlyToItsUsersOwnFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "other owners need root";
  const std::string firefox = users_ + "/alice/.mozilla/firefox";
  Touch(firefox + "/profiles.ini", "[Profile0]\nIsRelative=0\nPath=" + rootHome_ +
                                       "/.pki/nssdb\n[Profile1]\nIsRelative=1\nPath=../../mine\n");
  Touch(rootHome_ + "/.pki/nssdb/cert9.db");
  Touch(users_ + "/alice/mine/cert9.db");
  for (const auto& entry : fs::recursive_directory_iterator(users_ + "/alice")) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 4242, 4242), 0);
  }
  ASSERT_EQ(::chown((users_ + "/alice").c_str(), 4242, 4242), 0);

  EXPECT_EQ(FindStorageFiles(Browser("firefox")),
            std::vector<std::string>{users_ + "/alice/mine/cert9.db"});
}

TEST_F(BrowserUtilsTest, MissingCertificateFileTouchesNoStore) {
  auto store = std::make_shared<test::FakeTrustStore>();
  TCertUtils::SetSystemTrustStore(store);
  UseFakeCertutil();
  Touch(users_ + "/alice/.pki/nssdb/cert9.db");

  EXPECT_FALSE(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "missing.crt", "Root"));
  EXPECT_FALSE(TBrowserUtils::InstallProxyCertificate());  // nothing exported yet
  EXPECT_FALSE(TBrowserUtils::InstallNFCertificate());
  EXPECT_TRUE(store->added.empty());
  EXPECT_EQ(Calls(), "");

  // An empty file: the system store refuses it before anything else happens.
  Touch(dir_.Path() + "empty.crt", "");
  EXPECT_FALSE(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "empty.crt", "Root"));
  EXPECT_EQ(Calls(), "");
}

TEST_F(BrowserUtilsTest, InstallIsNoSuccessWhenTheSystemStoreRefused) {
  auto store = std::make_shared<test::FakeTrustStore>();
  store->answer = false;
  TCertUtils::SetSystemTrustStore(store);
  UseFakeCertutil();
  const std::string db = rootHome_ + "/.pki/nssdb";
  Touch(db + "/cert9.db");
  Touch(dir_.Path() + "root.crt", "CERT");

  EXPECT_FALSE(
      test::Awaited(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "root.crt", "Root")));
  EXPECT_EQ(store->added, std::vector<std::string>{"CERT"});
  // The browsers still get it.
  EXPECT_THAT(Calls(), HasSubstr(List(db) + "\n" + Add(db, "Root") + "\n"));

  store->answer = true;
  EXPECT_TRUE(
      test::Awaited(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "root.crt", "Root")));
}

TEST_F(BrowserUtilsTest, InstallingMakesRootsChromiumDatabaseFirst) {
  UseFakeCertutil();
  fs::create_directories(rootHome_);
  Touch(dir_.Path() + "root.crt", "CERT");
  const std::string db = rootHome_ + "/.local/share/pki/nssdb";

  EXPECT_TRUE(
      test::Awaited(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "root.crt", "Root")));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{Create(db), List(db), Add(db, "Root")}));
  // Folders the user alone may enter, as the browser makes them.
  for (const char* folder :
       {"/.local", "/.local/share", "/.local/share/pki", "/.local/share/pki/nssdb"}) {
    EXPECT_EQ(fs::status(rootHome_ + folder).permissions(), fs::perms(0700)) << folder;
  }

  // Removal never makes a database.
  fs::remove_all(rootHome_ + "/.local");
  TBrowserUtils::RemoveAllCertificates();
  EXPECT_EQ(Calls(), "");
  EXPECT_FALSE(fs::exists(rootHome_ + "/.local"));
}

// What installing made in a home goes with the removal while it holds nothing: the database,
// unless a browser keeps a certificate in it or it is no longer the one made, and the folders
// made for it, as far as they hold nothing else.
TEST_F(BrowserUtilsTest, RemovalTakesAwayTheChromiumDatabaseItMadeWhileItHoldsNothing) {
  UseFakeCertutil();
  Touch(dir_.Path() + "root.crt", "CERT");
  const std::string record = Paths().LocalDir + "made-databases.json";
  // As certutil lists an empty database.
  const std::string kHeader =
      "\nCertificate Nickname                                         Trust Attributes\n"
      "                                                             SSL,S/MIME,JAR/XPI\n\n";
  const std::vector<std::string> whole = {".local", ".local/share", ".local/share/pki",
                                          ".local/share/pki/nssdb",
                                          ".local/share/pki/nssdb/cert9.db"};
  std::vector<std::string> withModules = whole;
  withModules.push_back(".local/share/pki/nssdb/pkcs11.txt");
  // NSS's own module, as certutil writes it, and a library of the user's.
  const std::string nssModule =
      "library=\nname=NSS Internal PKCS #11 Module\nparameters=configdir='sql:.'\n"
      "NSS=Flags=internal,critical trustOrder=75\n\n";
  const std::string usersModule = "library=/home/u/token.so\nname=Token\n\n";
  const struct {
    const char* name;
    std::vector<std::string> before;  // files of the home before the installation
    std::string listing;              // the database's certificates at the removal
    bool replaced;                    // the database file replaced after the installation
    bool keys;                        // the user made a key in it
    std::string modules;              // its pkcs11.txt at the removal; empty: none
    std::vector<std::string> after;   // the home's entries after the removal
  } cases[] = {
      {"nothing of the way was there", {}, kHeader, false, false, "", {}},
      {"only NSS's own module", {}, kHeader, false, false, nssModule, {}},
      {"a folder of the way holds another file",
       {".local/share/other.txt"},
       kHeader,
       false,
       false,
       "",
       {".local", ".local/share", ".local/share/other.txt"}},
      {"a browser keeps a certificate in it",
       {},
       kHeader + "Other Root   C,,\n",
       false,
       false,
       "",
       whole},
      {"the user made a key in it", {}, kHeader, false, true, "", whole},
      {"the user added a module", {}, kHeader, false, false, nssModule + usersModule, withModules},
      {"the browser had made it",
       {".local/share/pki/nssdb/cert9.db"},
       kHeader,
       false,
       false,
       "",
       whole},
      {"it is no longer the database made", {}, kHeader, true, false, "", whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(rootHome_);
    fs::create_directories(rootHome_);
    fs::remove(dir_.Path() + "keys");
    for (const std::string& file : c.before) Touch(rootHome_ + "/" + file);
    SetListing("");
    ASSERT_TRUE(
        test::Awaited(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "root.crt", "Root")));
    const std::string db = rootHome_ + "/.local/share/pki/nssdb/cert9.db";
    if (c.replaced) {
      // Made before the old one goes, so that it cannot take over its inode number.
      Touch(db + ".new");
      fs::rename(db + ".new", db);
    }
    SetListing(c.listing);
    if (c.keys) Touch(dir_.Path() + "keys");
    if (!c.modules.empty()) Touch(rootHome_ + "/.local/share/pki/nssdb/pkcs11.txt", c.modules);

    TBrowserUtils::RemoveAllCertificates();
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(rootHome_)) {
      entries.push_back(fs::relative(entry.path(), rootHome_).string());
    }
    EXPECT_EQ(Sorted(entries), c.after);
    EXPECT_FALSE(fs::exists(record)) << "the record goes with the removal";
  }
}

// A made database whose home is not there at the removal (not mounted) stays in the record, and
// goes at a later removal that finds the home.
TEST_F(BrowserUtilsTest, AMadeDatabaseOfAHomeNotFoundStaysInTheRecord) {
  UseFakeCertutil();
  Touch(dir_.Path() + "root.crt", "CERT");
  fs::create_directories(rootHome_);
  ASSERT_TRUE(
      test::Awaited(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "root.crt", "Root")));
  const std::string record = Paths().LocalDir + "made-databases.json";
  ASSERT_THAT(ReadAll(record), HasSubstr(rootHome_));
  fs::rename(rootHome_, dir_.Path() + "unmounted");

  ExpectAllRemoved(TBrowserUtils::RemoveAllCertificates());
  EXPECT_THAT(ReadAll(record), HasSubstr(rootHome_));

  fs::rename(dir_.Path() + "unmounted", rootHome_);
  ExpectAllRemoved(TBrowserUtils::RemoveAllCertificates());
  EXPECT_FALSE(fs::exists(record));
  EXPECT_FALSE(fs::exists(rootHome_ + "/.local"));
}

// certutil runs with all of its user's groups: a database folder, or a database file, that
// others may write (another member plants a pkcs11.txt naming their library) or that is a link
// gets no run, with a log line.
TEST_F(BrowserUtilsTest, ADatabaseFolderOrFileOthersMayWriteIsRefused) {
  const auto log = std::make_shared<test::RecordingLog>();
  TTrustLog::Set(log);
  UseFakeCertutil();
  WriteRootFiles();
  const std::string db = rootHome_ + "/.pki/nssdb";
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string refused;  // the part named in the log
  } cases[] = {
      {"the folder is writable by its group", [&] { fs::permissions(db, fs::perms(0770)); },
       "its folder"},
      {"pkcs11.txt is writable by others",
       [&] {
         Touch(db + "/pkcs11.txt");
         fs::permissions(db + "/pkcs11.txt", fs::perms(0602));
       },
       "pkcs11.txt"},
      {"key4.db is a link", [&] { fs::create_symlink(dir_.Path() + "key4.db", db + "/key4.db"); },
       "key4.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(rootHome_);
    Touch(db + "/cert9.db");
    fs::create_directories(rootHome_ + "/.local/share/pki/nssdb");
    Touch(rootHome_ + "/.local/share/pki/nssdb/cert9.db");
    c.spoil();
    TakeCalls();
    test::Awaited(TBrowserUtils::InstallProxyCertificate());
    for (const std::string& call : TakeCalls()) EXPECT_THAT(call, Not(HasSubstr(db + ":")));
    EXPECT_THAT(log->Lines(),
                Contains("[Cert] Left alone: " + db + "/cert9.db, as " + c.refused +
                         " is writable by others than its user, a link or not its user's file; "
                         "certutil does not run there."));
  }
  TTrustLog::Set(nullptr);
}

// The removal looks again: each place where a root stays, or may stay, is named.
TEST_F(BrowserUtilsTest, RemovalNamesEachPlaceThatStillTrustsARoot) {
  auto store = std::make_shared<test::FakeTrustStore>();
  store->left = {"the bundle"};
  TCertUtils::SetSystemTrustStore(store);
  UseFakeCertutil();
  const std::string db = users_ + "/alice/.pki/nssdb";
  Touch(db + "/cert9.db");
  // The fake's deletion takes nothing: the listing after it still shows the root.
  SetListing("Velmora Personal CA                                  C,,\nOther Root   C,,\n");
  const TRootsRemoval removal = TBrowserUtils::RemoveAllCertificates();
  EXPECT_EQ(removal.Left,
            (std::vector<std::string>{"Tessaline 4 in the bundle", "Tessaline 3 in the bundle",
                                      "Velmora Personal CA in the bundle"}));
  // The user's own database is no place every user trusts.
  EXPECT_EQ(removal.Kept,
            std::vector<std::string>{
                "Velmora Personal CA stays trusted in " + db +
                "/cert9.db, the user's own database, which could not be changed; that user takes "
                "it out (the database writable again) with: certutil -D -d 'sql:" +
                db + "' -n 'Velmora Personal CA'"});
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                             List(db), db + ": -D -d sql:. -n Velmora Personal CA", List(db)}));

  const struct {
    const char* name;
    const char* listing;
    bool listingFails;
    std::vector<std::string> left;
  } cases[] = {
      {"nothing of ours", "Other Root   C,,\n", false, {}},
      {"an unreadable database", "", true, {db + "/cert9.db, which could not be read"}},
  };
  store->left.clear();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetListing(c.listing);
    if (c.listingFails) Touch(dir_.Path() + "fail-list");
    const TRootsRemoval removal = TBrowserUtils::RemoveAllCertificates();
    EXPECT_EQ(removal.Left, std::vector<std::string>{});
    EXPECT_EQ(removal.Kept, c.left);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{List(db)});
  }
}

TEST_F(BrowserUtilsTest, TheNewDatabasesPassOpensOnlyDatabasesItHasNotSeenOrThatChanged) {
  UseFakeCertutil();
  WriteRootFiles();
  const std::string pki = rootHome_ + "/.pki/nssdb";
  const std::string chromium = rootHome_ + "/.local/share/pki/nssdb";
  const std::string profile = rootHome_ + "/.mozilla/firefox/new.default";
  Touch(pki + "/cert9.db");
  const auto adds = [&](const std::string& db) {
    return std::vector<std::string>{List(db), Add(db, "Tessaline 4"),
                                    Add(db, "Velmora Personal CA")};
  };

  // First pass: root's Chromium database is made, and both databases get both roots.
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 2);
  std::vector<std::string> expected{Create(chromium)};
  for (const std::string& db : {pki, chromium}) {
    for (const std::string& call : adds(db)) expected.push_back(call);
  }
  EXPECT_EQ(Sorted(TakeCalls()), Sorted(expected));

  // Nothing changed: no program runs.
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(Calls(), "");

  // A database written since and a browser's new profile are opened, the others are not.
  Touch(pki + "/cert9.db", "written by the browser");
  Touch(profile + "/cert9.db");
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 2);
  expected = adds(pki);
  for (const std::string& call : adds(profile)) expected.push_back(call);
  EXPECT_EQ(Sorted(TakeCalls()), Sorted(expected));

  // Another set of roots: every database is listed again; those holding the roots get nothing.
  SetListing("Velmora Personal CA                                          CT,,\n");
  fs::remove(Paths().SSLDir + "Tessaline 4.cer");
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(Sorted(TakeCalls()), Sorted({List(pki), List(chromium), List(profile)}));

  // After a removal of all certificates every database is new again.
  TBrowserUtils::RemoveAllCertificates();
  TakeCalls();
  SetListing("");
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 3);

  // Without root files there is nothing to do.
  TakeCalls();
  fs::remove(Paths().LocalDir + std::string(kPersonalCaFileName));
  Touch(rootHome_ + "/.mozilla/firefox/another/cert9.db");
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(Calls(), "");
}

// A failed home waits until it changed, and no less than a wait that grows with each failure.
TEST_F(BrowserUtilsTest, AHomeWhereARunFailedWaitsUntilItChangedAndLongerEachTime) {
  UseFakeCertutil();
  WriteRootFiles();
  auto now = std::chrono::steady_clock::time_point();
  TBrowserUtils::SetClock([&] { return now; });
  fs::create_directories(rootHome_);
  Touch(dir_.Path() + "fail-create");
  const std::string create = Create(rootHome_ + "/.local/share/pki/nssdb");

  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{create});
  now += std::chrono::hours(2);
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(Calls(), "") << "the home did not change";

  Touch(rootHome_ + "/.bashrc");
  now += std::chrono::seconds(29);
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(Calls(), "") << "the wait after the second failure is not over";
  now += std::chrono::seconds(31);
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{create});

  // An installation always tries.
  EXPECT_TRUE(test::Awaited(TBrowserUtils::InstallProxyCertificate()));
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{create});

  fs::remove(dir_.Path() + "fail-create");
  Touch(rootHome_ + "/.profile");
  now += std::chrono::seconds(119);
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(Calls(), "") << "the third failure's wait is 2 minutes";
  now += std::chrono::seconds(1);
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 1);

  // A database whose listing fails is not listed again until it changed, and its home waits.
  const std::string db = rootHome_ + "/.pki/nssdb";
  Touch(db + "/cert9.db");
  Touch(dir_.Path() + "fail-list");
  TakeCalls();
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{List(db)});
  now += std::chrono::hours(2);
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_EQ(Calls(), "");
  fs::remove(dir_.Path() + "fail-list");
  Touch(db + "/cert9.db", "written");
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 1);
}

// The machine's store under the test's system root with the real update command: both roots
// installed twice at once, as the HTTPS switch and the kit's task do, and as the store's own
// callers may. As on a real machine, the command has other certificates to bundle, which makes
// each run long enough for two to meet.
TEST_F(BrowserUtilsTest, BothRootsInstalledAtOnceAreInTheBundleOnce) {
  if (!fs::exists("/usr/sbin/update-ca-certificates")) GTEST_SKIP() << "no update-ca-certificates";
  test::ScopedEnv temp("TMPDIR", dir_.Path().c_str());
  const std::string others = dir_.Path() + "root/usr/local/share/ca-certificates/others/";
  test::WriteRootCertificate(dir_.Path() + "other.der", "Someone Else");
  const std::string otherPem = CertificateToPem(ReadAll(dir_.Path() + "other.der"));
  for (int i = 0; i < 40; ++i) Touch(others + std::to_string(i) + ".crt", otherPem);
  TCertUtils::SetSystemTrustStore(nullptr);
  TCertUtils::ExportCertificates(kSelfHost);
  const std::string kitFile = Paths().SSLDir + "Tessaline 4.cer";
  test::WriteRootCertificate(kitFile, "Tessaline 4");
  const std::string ownFile = Paths().LocalDir + std::string(kPersonalCaFileName);
  const std::string bundle = dir_.Path() + "root/etc/ssl/certs/ca-certificates.crt";

  const struct {
    const char* name;
    std::function<void()> kit, own;
  } cases[] = {
      {"through the browsers' helper", [] { test::Awaited(TBrowserUtils::InstallNFCertificate()); },
       [] { test::Awaited(TBrowserUtils::InstallProxyCertificate()); }},
      {"straight into the store", [&] { TCertUtils::ImportCertificateToWindowsStorage(kitFile); },
       [&] { TCertUtils::ImportCertificateToWindowsStorage(ownFile); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread kit(c.kit);
    std::thread own(c.own);
    kit.join();
    own.join();
    const std::string text = ReadAll(bundle);
    for (const std::string& file : {kitFile, ownFile}) {
      SCOPED_TRACE(file);
      const std::string pem = CertificateToPem(ReadCertificates(ReadAll(file)).at(0));
      std::size_t count = 0;
      for (std::size_t at = text.find(pem); at != std::string::npos; at = text.find(pem, at + 1)) {
        ++count;
      }
      EXPECT_EQ(count, 1u);
    }
  }
}

// Real databases made by certutil in homes owned by other users (when the test runs as root).
class BrowserDatabasesTest : public BrowserUtilsTest {
 protected:
  struct Database {
    std::string folder;
    int version;
  };

  void SetUp() override {
    if (!test::HaveCertutil()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    BrowserUtilsTest::SetUp();
    // Other users must reach their homes, the nss folder and the certutil program.
    fs::permissions(dir_.Path(), fs::perms(0755));
    const std::string alice = users_ + "/alice";
    const std::string bob = users_ + "/bob";
    const std::string profile = alice + "/.mozilla/firefox/we\"ird profile.default";
    const std::string outside = alice + "/elsewhere/work";
    test::MakeNssDatabase(alice + "/.pki/nssdb", 9);
    // The SQL database first: beside an old one, certutil -N would try to upgrade it.
    test::MakeNssDatabase(profile, 9);
    test::MakeNssDatabase(profile, 8);
    test::MakeNssDatabase(outside, 9);
    Touch(alice + "/.mozilla/firefox/profiles.ini",
          "[Profile0]\nIsRelative=1\nPath=we\"ird profile.default\n"
          "[Profile1]\nIsRelative=0\nPath=" +
              outside + "\n");
    Touch(alice + "/.opera/opcacrt6.dat", "opera's own");
    test::MakeNssDatabase(bob + "/.waterfox/old.default", 8);
    // Newer Firefox releases keep their profiles in the configuration folder.
    const std::string esr = bob + "/.config/mozilla/firefox/b.default-esr";
    test::MakeNssDatabase(esr, 9);
    Touch(bob + "/.config/mozilla/firefox/profiles.ini",
          "[Profile0]\nIsRelative=1\nPath=b.default-esr\n");
    fs::create_directories(rootHome_);
    databases_ = {{alice + "/.pki/nssdb", 9},          {profile, 8}, {profile, 9}, {outside, 9},
                  {bob + "/.waterfox/old.default", 8}, {esr, 9}};
    // Made by the installation: the database Chromium reads, for every user.
    made_ = {{alice + "/.local/share/pki/nssdb", 9},
             {bob + "/.local/share/pki/nssdb", 9},
             {rootHome_ + "/.local/share/pki/nssdb", 9}};
    if (geteuid() == 0) {
      ChownTree(alice, 4242, 4242);
      ChownTree(bob, 4243, 4243);
      // Held by root in the users' folder: no user's home.
      fs::create_directories(users_ + "/lost+found");
    }

    store_ = std::make_unique<TLocalCaFolderStore>(
        dir_.Path() + "store",
        std::vector<std::string>{"/bin/sh", "-c", "echo >> " + dir_.Path() + "updates"});
    TCertUtils::SetSystemTrustStore(
        std::shared_ptr<ISystemTrustStore>(store_.get(), [](ISystemTrustStore*) {}));
  }

  static void ChownTree(const std::string& root, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
    }
  }

  // Every file under the homes with its owner and mode.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& top : {users_, rootHome_}) {
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        files[entry.path().string()] = std::to_string(info.st_uid) + ":" +
                                       std::to_string(info.st_gid) + " " +
                                       std::to_string(info.st_mode & 07777);
      }
    }
    return files;
  }

  static std::vector<std::string> Names(const Database& db) {
    return test::Nicknames(db.folder, db.version);
  }

  std::vector<std::string> StoreFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_.Path() + "store", error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string Certificate(const std::string& name) {
    const std::string path = dir_.Path() + name + ".der";
    test::WriteRootCertificate(path, name);
    return path;
  }

  std::vector<Database> databases_;
  std::vector<Database> made_;
  std::unique_ptr<TLocalCaFolderStore> store_;
};

TEST_F(BrowserDatabasesTest, ProxyCertificateGoesIntoEveryDatabaseAndComesOutAgain) {
  TCertUtils::ExportCertificates(kSelfHost);
  const auto before = Files();

  EXPECT_TRUE(test::Awaited(TBrowserUtils::InstallProxyCertificate()));
  EXPECT_TRUE(
      test::Awaited(TBrowserUtils::InstallProxyCertificate()));  // already there: no second copy
  std::vector<Database> all = databases_;
  all.insert(all.end(), made_.begin(), made_.end());
  for (const Database& db : all) {
    SCOPED_TRACE(db.folder + " " + std::to_string(db.version));
    EXPECT_EQ(Names(db), (std::vector<std::string>{"Certificate Nickname", "Velmora Personal CA"}));
  }
  // The files that were there keep their owners and modes; the new ones are their user's (with
  // the user's group, not the home's) and private to them.
  const auto after = Files();
  for (const auto& [path, attributes] : before) EXPECT_EQ(after.at(path), attributes) << path;
  for (const auto& [path, attributes] : after) {
    if (before.count(path) != 0) continue;
    SCOPED_TRACE(path);
    EXPECT_THAT(path, HasSubstr("/.local"));
    const std::string home = path.substr(0, path.find("/.local"));
    struct stat info {};
    ASSERT_EQ(::stat(home.c_str(), &info), 0);
    const gid_t group = geteuid() == 0 ? UserIdentity(info.st_uid).Gid : getegid();
    const std::string owner = std::to_string(info.st_uid) + ":" + std::to_string(group);
    EXPECT_EQ(attributes, owner + " " + std::to_string(fs::is_directory(path) ? 0700 : 0600));
  }
  EXPECT_FALSE(fs::exists(users_ + "/bob/.waterfox/old.default/cert9.db"));
  EXPECT_FALSE(fs::exists(users_ + "/lost+found/.local"));
  EXPECT_EQ(ReadAll(users_ + "/alice/.opera/opcacrt6.dat"), "opera's own");
  EXPECT_EQ(StoreFiles().size(), 1u);

  const std::string old = Certificate("Old/Velmora Personal CA");
  const std::string mine = Certificate("My Velmora Personal CA");
  const std::string kit = Certificate("Tessaline 4");
  for (const Database& db : all) {
    const test::OpenedNss nss(db.folder, db.version);
    TCertUtils::InstallCertificate(nss, old, "Old/Velmora Personal CA");
    TCertUtils::InstallCertificate(nss, mine, "My Velmora Personal CA");
    TCertUtils::InstallCertificate(nss, kit, "Tessaline 4");
  }
  ASSERT_TRUE(TCertUtils::ImportCertificateToWindowsStorage(kit));

  const auto installed = Files();
  const TRootsRemoval removal = TBrowserUtils::RemoveAllCertificates();
  EXPECT_EQ(removal.Left, std::vector<std::string>{});
  // The made databases now hold a certificate that is not ours: they are the users'.
  std::vector<std::string> kept;
  for (const Database& db : made_) {
    kept.push_back(db.folder +
                   ", made by the installation, stays: it holds a certificate of the "
                   "user's");
  }
  EXPECT_EQ(Sorted(removal.Kept), Sorted(kept));
  for (const Database& db : all) {
    SCOPED_TRACE(db.folder + " " + std::to_string(db.version));
    EXPECT_EQ(Names(db),
              (std::vector<std::string>{"Certificate Nickname", "My Velmora Personal CA"}));
  }
  EXPECT_TRUE(StoreFiles().empty());
  EXPECT_EQ(Files(), installed);
}

TEST_F(BrowserDatabasesTest, TheDatabasesInstallingMadeGoWithTheRootsTheDatabasesFoundStay) {
  TCertUtils::ExportCertificates(kSelfHost);
  EXPECT_TRUE(test::Awaited(TBrowserUtils::InstallProxyCertificate()));
  ExpectAllRemoved(TBrowserUtils::RemoveAllCertificates());
  for (const std::string& home : {users_ + "/alice", users_ + "/bob", rootHome_}) {
    EXPECT_FALSE(fs::exists(home + "/.local")) << home;
  }
  for (const Database& db : databases_) {
    SCOPED_TRACE(db.folder + " " + std::to_string(db.version));
    EXPECT_EQ(Names(db), std::vector<std::string>{"Certificate Nickname"});
  }
}

// A key the user made in the database installing made (certutil -G: a key without a
// certificate) is the user's: the roots leave the database, which stays with the key.
TEST_F(BrowserDatabasesTest, AKeyTheUserMadeInADatabaseInstallingMadeSurvivesTheRemoval) {
  TCertUtils::ExportCertificates(kSelfHost);
  ASSERT_TRUE(test::Awaited(TBrowserUtils::InstallProxyCertificate()));
  const std::string db = users_ + "/alice/.local/share/pki/nssdb";
  const test::OpenedNss nss(db, 9);
  const std::string password = Paths().AppDir + "nss/pwfile";
  // certutil as the database's user, in its folder.
  const auto asUser = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), test::kCertutil);
    arguments.insert(arguments.end(), {"-d", "sql:.", "-f", password});
    TToolOptions options;
    options.WorkingDirFd = static_cast<const TNssFolder&>(nss).Fd;
    options.RunAs = static_cast<const TNssFolder&>(nss).Owner;
    options.TimeoutMs = 30000;
    return TProcessUtils::RunTool(arguments, options);
  };
  const TProcessResult made = asUser({"-G", "-z", "/etc/hostname"});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;

  const TRootsRemoval removal = TBrowserUtils::RemoveAllCertificates();
  EXPECT_EQ(removal.Left, std::vector<std::string>{});
  EXPECT_EQ(removal.Kept,
            std::vector<std::string>{db + ", made by the installation, stays: it holds a key of "
                                          "the user's"});
  EXPECT_EQ(Names({db, 9}), std::vector<std::string>{"Certificate Nickname"});
  EXPECT_THAT(asUser({"-K"}).Output, HasSubstr("(orphan)"));
  // The other homes' made databases go as before.
  EXPECT_FALSE(fs::exists(users_ + "/bob/.local"));
  EXPECT_FALSE(fs::exists(rootHome_ + "/.local"));
}

TEST_F(BrowserDatabasesTest, ANewUsersDatabaseGetsBothRootsAtTheNextPass) {
  TCertUtils::ExportCertificates(kSelfHost);
  test::WriteRootCertificate(Paths().SSLDir + "Tessaline 4.cer", "Tessaline 4");
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 9);
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);

  const std::string carol = users_ + "/carol";
  fs::create_directories(carol);
  if (geteuid() == 0) ChownTree(carol, 4244, 4244);
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 1);
  EXPECT_EQ(
      Names({carol + "/.local/share/pki/nssdb", 9}),
      (std::vector<std::string>{"Certificate Nickname", "Tessaline 4", "Velmora Personal CA"}));
  EXPECT_TRUE(StoreFiles().empty()) << "the system store is not the pass's business";
}

// Both roots already in the databases, as a browser writes them itself (Firefox does, from its
// enterprise policy): without trust. The pass and the installation give them the trust installing
// gives; the user's own certificates keep theirs, and a database that holds the roots trusted is
// not written again.
TEST_F(BrowserDatabasesTest, RootsADatabaseHoldsWithoutTrustAreTrustedAgain) {
  TCertUtils::ExportCertificates(kSelfHost);
  const std::string kitFile = Paths().SSLDir + "Tessaline 4.cer";
  test::WriteRootCertificate(kitFile, "Tessaline 4");
  const std::string ownFile = Paths().LocalDir + std::string(kPersonalCaFileName);
  const std::string users = Certificate("Someone Else");
  const auto add = [](const Database& db, const std::string& file, const std::string& name,
                      const std::string& trust) {
    const TUniqueFd input(file, O_RDONLY);
    const TProcessResult added =
        test::CertutilAsOwner(db.folder, db.version, {"-A", "-n", name, "-t", trust}, input.Get());
    ASSERT_EQ(added.ExitCode, 0) << added.Output;
  };
  for (const Database& db : databases_) {
    add(db, kitFile, "Tessaline 4", ",,");
    add(db, ownFile, "Velmora Personal CA", ",,");
    add(db, users, "Someone Else", "P,,");
  }
  const std::map<std::string, std::string> trusted{
      {"Someone Else", "P,,"}, {"Tessaline 4", "CT,,"}, {"Velmora Personal CA", "CT,,"}};

  // The made databases get both roots as new ones; each found one, its roots' trust.
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 9);
  for (const Database& db : databases_) {
    SCOPED_TRACE(db.folder + " " + std::to_string(db.version));
    EXPECT_EQ(test::Trusts(db.folder, db.version), trusted);
  }

  // The browser writes it without trust again: the next pass sees the change.
  const Database& esr = databases_.back();
  add(esr, kitFile, "Tessaline 4", ",,");
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 1);
  EXPECT_EQ(test::Trusts(esr.folder, esr.version), trusted);
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);

  // The installation does the same, and leaves a database alone that holds the roots trusted.
  const Database& other = databases_.front();
  add(other, ownFile, "Velmora Personal CA", ",,");
  const auto before = Files();
  struct stat untouched {};
  ASSERT_EQ(::stat((esr.folder + "/cert9.db").c_str(), &untouched), 0);
  EXPECT_TRUE(test::Awaited(TBrowserUtils::InstallProxyCertificate()));
  EXPECT_EQ(test::Trusts(other.folder, other.version), trusted);
  struct stat after {};
  ASSERT_EQ(::stat((esr.folder + "/cert9.db").c_str(), &after), 0);
  EXPECT_EQ(StampOf(after), StampOf(untouched));
  EXPECT_EQ(Files(), before);
}

TEST_F(BrowserDatabasesTest, LegacyCertificateLeavesTheBrowsersWhenTheSystemStoreHadIt) {
  const std::string legacy = Certificate("Tessaline 3");
  for (const Database& db : databases_) {
    TCertUtils::InstallCertificate(test::OpenedNss(db.folder, db.version), legacy, "Tessaline 3");
  }
  TBrowserUtils::RemoveLegacyCertificate();  // not in the system store: browsers untouched
  for (const Database& db : databases_) {
    EXPECT_EQ(Names(db), (std::vector<std::string>{"Certificate Nickname", "Tessaline 3"}));
  }

  ASSERT_TRUE(TCertUtils::ImportCertificateToWindowsStorage(legacy));
  TBrowserUtils::RemoveLegacyCertificate();
  for (const Database& db : databases_) {
    EXPECT_EQ(Names(db), std::vector<std::string>{"Certificate Nickname"});
  }
  EXPECT_TRUE(StoreFiles().empty());
}

}  // namespace
}  // namespace veq
