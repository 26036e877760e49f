// The debug collection: the data folder by relative path without keys or certificates, the
// masked settings, the system report, "skipped.txt" for what cannot be read, and the warning
// when the zip cannot be written.

#include "gui/diagnostics/gui_debug.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QTest>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "gui/seams/prompter.h"
#include "tests/gui/diagnostics/diagnostics_fixture.h"
#include "tests/gui/fake_prompter.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

constexpr uid_t kNobody = 65534;

// Every entry of the zip with its bytes; empty when it cannot be opened.
std::map<std::string, std::string> ZipEntries(const std::string& path) {
  // Keyed by name, so walking the result gives the entries in byte order of their names, whatever
  // their order in the zip.
  std::map<std::string, std::string> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    // The stat size is the uncompressed length, so the buffer has room for the whole entry.
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    entries[stat.name] = bytes;
  }
  // Closes the archive without writing anything back, which is enough for one that was only read.
  zip_discard(archive);
  return entries;
}

// Root reads every file; the collection then runs with the file rights of "nobody" on this
// thread, so that a file without read rights is unreadable to it as it is to a desktop user.
class AsDesktopUser {
 public:
  // Only root needs the switch and is able to make it; for other users both the constructor and
  // the destructor do nothing.
  AsDesktopUser() : root_(geteuid() == 0) {
    if (!root_) return;
    setfsgid(kNobody);
    // On Linux, moving the file system uid away from 0 also drops root's power to bypass file
    // permissions. The effective uid stays 0, which is what lets the destructor switch back.
    setfsuid(kNobody);
  }
  ~AsDesktopUser() {
    if (!root_) return;
    setfsuid(0);
    setfsgid(0);
  }

 private:
  bool root_;
};

class GuiDebugTest : public test::DiagnosticsTest {
 protected:
  // The base constructor has already set the paths, so Paths() points into the temporary folder
  // here. The files fall into three groups: three that belong in the zip, those that must stay out
  // by folder or extension, and one that cannot be read. "local/nested/more.txt" has a harmless
  // extension, so it shows that the folder alone excludes it, and "tls.KEY" shows that the
  // extension's case does not matter.
  GuiDebugTest() {
    const std::string data = Paths().DataDir;
    test::WriteFile(
        data + "config/app.json",
        R"({"App":{"Language":"English"},"Proxy":{"Host":"proxy","User":"me","Pass":"pw"}})");
    test::WriteFile(data + "config/filters/custom.txt", "||ads.example^\n");
    test::WriteFile(data + "logs/service.log", "INFO started\n");
    test::WriteFile(data + "local/VEQSelf.crt", "certificate");
    test::WriteFile(data + "local/nested/more.txt", "x");
    test::WriteFile(data + "SSL/Tessaline 4.cer", "certificate");
    test::WriteFile(data + "config/tls.KEY", "key");
    test::WriteFile(data + "bundle.pem", "pem");
    test::WriteFile(data + "logs/core.log", "secret to root");
    // Mode 0 comes after the write and makes this the one file that "skipped.txt" must name.
    chmod((data + "logs/core.log").c_str(), 0);
    // The folders must be open to the desktop user the collection runs as.
    chmod(dir_.Path().c_str(), 0755);
    std::filesystem::create_directories(out_);
    // The zip is created under the desktop user's rights, so this folder must be writable to
    // everybody.
    chmod(out_.c_str(), 0777);
  }
  bool Extract(const std::string& path) {
    TGUIDebug debug(path);
    // Declared after `debug`, so only the collection runs with reduced rights: they are restored
    // when `user` is destroyed, before `debug` is.
    AsDesktopUser user;
    return debug.ExtractLogs();
  }

  const std::string out_ = dir_.Path() + "out/";
  const std::string zip_ = out_ + "debug.zip";
};

TEST_F(GuiDebugTest, TheZipHoldsTheDataFolderWithoutSecrets) {
  ASSERT_TRUE(Extract(zip_));
  const auto entries = ZipEntries(zip_);
  std::vector<std::string> names;
  std::string report;
  for (const auto& [name, bytes] : entries) {
    // Part of the report's name varies, so it is matched by prefix and kept out of the exact list
    // compared below.
    if (name.starts_with("logs/MsInfo.")) {
      EXPECT_TRUE(name.ends_with(".txt")) << name;
      report = bytes;
    } else {
      names.push_back(name);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"config/app.json", "config/filters/custom.txt",
                                             "logs/service.log", "skipped.txt"}));
  EXPECT_EQ(entries.at("config/filters/custom.txt"), "||ads.example^\n");
  EXPECT_EQ(entries.at("skipped.txt"), "logs/core.log\n");
  const auto settings = nlohmann::json::parse(entries.at("config/app.json"));
  EXPECT_EQ(settings["Proxy"]["User"], "***");
  EXPECT_EQ(settings["Proxy"]["Pass"], "***");
  EXPECT_EQ(settings["Proxy"]["Host"], "proxy");
  EXPECT_EQ(settings["App"]["Language"], "English");
  EXPECT_NE(test::ReadFile(Paths().SettingsFile).find("\"pw\""), std::string::npos)
      << "the settings file itself is untouched";
  EXPECT_NE(report.find("[Kernel]"), std::string::npos);
  EXPECT_NE(report.find("[Service]\nState: STOPPED"), std::string::npos);
}

// A settings file that cannot be parsed cannot be masked either, so it is named in "skipped.txt"
// instead of being copied as it is.
TEST_F(GuiDebugTest, SettingsThatAreNotJsonAreLeftOutAndNamed) {
  test::WriteFile(Paths().SettingsFile, "{not json");
  ASSERT_TRUE(Extract(zip_));
  const auto entries = ZipEntries(zip_);
  EXPECT_EQ(entries.count("config/app.json"), 0u);
  EXPECT_EQ(entries.at("skipped.txt"), "config/app.json\nlogs/core.log\n");
}

TEST_F(GuiDebugTest, AZipThatCannotBeWrittenFails) {
  EXPECT_FALSE(Extract(dir_.Path() + "missing/debug.zip"));
  // The failed collection must not create the missing target folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "missing"));
}

class CollectDebugLogsTest : public GuiDebugTest {
 protected:
  std::shared_ptr<test::FakePrompter> prompter_ = std::make_shared<test::FakePrompter>();
  test::ScopedSeam<IPrompterPtr> prompterSeam_{&SetPrompter, prompter_};
  std::vector<std::string> opened_;
  // Declared after opened_, so the seam is destroyed before the vector its callback writes to.
  test::ScopedSeam<TGUIDebug::TFolderOpener> openerSeam_{
      &TGUIDebug::SetFolderOpener, [this](const std::string& path) { opened_.push_back(path); }};
};

TEST_F(CollectDebugLogsTest, ACollectionOpensTheFolderOfItsZip) {
  // The name has no extension, so the expected path shows that ".zip" is added. The opener
  // receives the path of the zip, not of its folder.
  prompter_->fileName = out_ + "chosen";
  TGUIDebug::CollectDebugLogs(true);
  EXPECT_EQ(opened_, (std::vector<std::string>{out_ + "chosen.zip"}));
  EXPECT_FALSE(ZipEntries(out_ + "chosen.zip").empty());
  EXPECT_TRUE(prompter_->messages.empty());
}

TEST_F(CollectDebugLogsTest, AnUnwritableTargetShowsTheWarning) {
  prompter_->fileName = dir_.Path() + "missing/debug.zip";
  TGUIDebug::CollectDebugLogs(true);
  // qWaitFor keeps the event loop running while it waits, so a warning delivered through that loop
  // can arrive. The assertion also guards the access to messages[0] below.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !prompter_->messages.empty(); }));
  EXPECT_EQ(prompter_->messages[0].kind, TMessageKind::mkWarning);
  EXPECT_EQ(prompter_->messages[0].text, "Failed to extract system logs.");
  EXPECT_TRUE(opened_.empty());
}

TEST_F(CollectDebugLogsTest, CancellingCollectsNothing) {
  // An empty optional stands for a file dialog closed without a choice.
  prompter_->fileName.reset();
  TGUIDebug::CollectDebugLogs(true);
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(prompter_->messages.empty());
}

TEST(GuiDebugNameTest, TheSuggestedNameCarriesTheLocalTime) {
  // There is no fixture and so no fixed clock here; only the 27-character length, the prefix and
  // the suffix can be checked.
  const std::string name = TGUIDebug::DefaultFileName();
  EXPECT_EQ(name.size(), std::string("VEQ.2026-12-14_04-05-06.zip").size()) << name;
  EXPECT_TRUE(name.starts_with("VEQ.") && name.ends_with(".zip")) << name;
}

}  // namespace
}  // namespace veq
