/*
 * Tests the file helpers: atomic writes that move a temporary file over the target, plain appends
 * and reads with decoding, the managers shared per path, and the MD5 and version look-ups. Each
 * test works in its own temporary folder. FakeFileOps takes the place of the move and the pause
 * for the whole process while it lives, so failures can be scripted and retries take no time.
 * Listing the folder after a write shows that no temporary file is left, whether the write
 * succeeded or failed.
 */
#include "foundation/files/file_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/files/file_manager.h"
#include "foundation/files/file_ops.h"
#include "foundation/version.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Installed while it lives: fails the first moves with the given errno values, then moves for
// real; records the pauses.
class FakeFileOps final : public IFileOps {
 public:
  explicit FakeFileOps(std::vector<int> failures) : failures_(std::move(failures)) {}

  int ReplaceFile(const std::string& from, const std::string& to) override {
    // The comparison uses the count before the increment and the index the count after it, hence
    // the - 1. With {EPERM}, the first call returns EPERM and the second finds 1 < 1 false and
    // really moves the file.
    if (attempts_++ < failures_.size()) return failures_[attempts_ - 1];
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  // Records the pause without sleeping.
  void Pause(std::chrono::milliseconds duration) override { pauses.push_back(duration); }

  std::vector<std::chrono::milliseconds> pauses;

 private:
  std::vector<int> failures_;
  std::size_t attempts_ = 0;
  // Declared last: the object is installed once its other members are ready, and uninstalled
  // before they are destroyed.
  test::ScopedSeam<IFileOps*> installed_{&SetFileOps, this};
};

// The order of the names is not defined, so the tests compare folders that hold one entry or none.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class FileUtilsTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_.Path() + name; }

  test::TempDir dir_;
};

TEST_F(FileUtilsTest, AtomicWriteReplacesTheFileAndLeavesNoTemporaryFile) {
  const std::string target = PathOf("app.json");
  // Longer than the new text, so that writing over it without truncating would leave a visible
  // tail.
  test::WriteFile(target, "old content that is longer");
  ::chmod(target.c_str(), 0640);
  TFileUtils::WriteAllTextAtomic(target, "{\"caf\xC3\xA9\":1}");
  EXPECT_EQ(test::ReadFile(target), "{\"caf\xC3\xA9\":1}");  // no byte-order mark
  // The move puts a new file in the old one's place, so the old mode has to be carried over to it.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_THAT(FolderNames(dir_.Path()), ElementsAre("app.json"));
}

TEST_F(FileUtilsTest, AtomicWriteGivesANewFileItsModeWhateverTheUmask) {
  // Without a mode the umask applies: 0666 without the bits of 027 is 0640. A given mode holds
  // exactly: 0644 under the same umask would also shrink to 0640 if it were merely passed to open,
  // but 0644 is expected.
  const struct {
    const char* name;
    std::optional<mode_t> mode;
    mode_t umask;
    mode_t expected;
  } cases[] = {
      {"umask applies without a mode", std::nullopt, 027, 0640},
      {"private key under an open umask", 0600, 0, 0600},
      {"public certificate under the service's umask", 0644, 027, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = PathOf("new.pem");
    // The umask belongs to the whole process, so it is put back right after the write, before a
    // check can end the test.
    const mode_t old = ::umask(c.umask);
    TFileUtils::WriteAllTextAtomic(target, "x", c.mode);
    ::umask(old);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(c.expected));
    // The next case needs a new file again, because an existing one would keep its mode.
    fs::remove(target);
  }
  const std::string existing = PathOf("kept.pem");
  test::WriteFile(existing, "old");
  ::chmod(existing.c_str(), 0640);
  TFileUtils::WriteAllTextAtomic(existing, "new", 0600);  // an existing file keeps its mode
  EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0640));
}

TEST_F(FileUtilsTest, AtomicWriteWithAttributesGivesExactlyThoseAlsoToAnExistingFile) {
  const std::string target = PathOf("unit.service");
  // The process's own user and group, which can be set without being root.
  const TFileAttributes own{0644, ::geteuid(), ::getegid()};
  const mode_t old = ::umask(027);
  TFileUtils::WriteAllTextAtomic(target, "new", own);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
  ::chmod(target.c_str(), 0600);
  TFileUtils::WriteAllTextAtomic(target, "again", own);
  ::umask(old);
  EXPECT_EQ(test::ReadFile(target), "again");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644)) << "not the old file's mode";

  // Giving a file to another user needs root, so the expected result depends on who runs the test.
  const TFileAttributes other{0600, 4242, 4243};
  if (::geteuid() == 0) {
    TFileUtils::WriteAllTextAtomic(target, "theirs", other);
    // std::filesystem does not report owners, so this needs the system call.
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, 4243u);
    // The mask drops the file type, which st_mode holds in its higher bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  } else {
    // Only root gives files away: the target stays as it was, and nothing is left behind.
    EXPECT_THROW(TFileUtils::WriteAllTextAtomic(target, "theirs", other), VeqOSException);
    EXPECT_EQ(test::ReadFile(target), "again");
  }
  EXPECT_THAT(FolderNames(dir_.Path()), ElementsAre("unit.service"));
}

TEST_F(FileUtilsTest, CommitRetriesOnlyTheRetryableErrors) {
  struct Case {
    const char* name;
    std::vector<int> failures;
    std::size_t pauses;
    int raisedCode;  // 0: the write succeeds
  };
  // There are at most five tries with a pause between two of them. Five EACCES make 4 pauses and
  // then raise the last error, while four failures leave the fifth try to succeed after 4 pauses.
  // ENOSPC and EXDEV end the tries at once, so EBUSY followed by EXDEV makes 1 pause.
  const Case cases[] = {
      {"five retryable failures", {EACCES, EACCES, EACCES, EACCES, EACCES}, 4, EACCES},
      {"each retryable kind, then success", {EPERM, EBUSY, ETXTBSY, EACCES}, 4, 0},
      {"a failure that is not retryable", {ENOSPC}, 0, ENOSPC},
      {"not retryable after a retry", {EBUSY, EXDEV}, 1, EXDEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = PathOf("settings.json");
    test::WriteFile(target, "old");
    FakeFileOps ops(c.failures);
    if (c.raisedCode == 0) {
      TFileUtils::WriteAllTextAtomic(target, "new");
      EXPECT_EQ(test::ReadFile(target), "new");
    } else {
      try {
        TFileUtils::WriteAllTextAtomic(target, "new");
        // Reached only if the write returned normally although an error was due.
        ADD_FAILURE() << "no error raised";
      } catch (const VeqOSException& e) {
        EXPECT_EQ(e.Code(), c.raisedCode);
        EXPECT_THAT(e.what(), HasSubstr("Code: " + std::to_string(c.raisedCode) + "."));
      }
      // A failed move leaves the target as it was.
      EXPECT_EQ(test::ReadFile(target), "old");
    }
    EXPECT_EQ(ops.pauses.size(), c.pauses);
    for (const auto pause : ops.pauses) EXPECT_EQ(pause, std::chrono::milliseconds(200));
    EXPECT_THAT(FolderNames(dir_.Path()), ElementsAre("settings.json"));
  }
}

TEST_F(FileUtilsTest, AtomicWriteIntoAMissingFolderRaisesAndLeavesNothing) {
  EXPECT_THROW(TFileUtils::WriteAllTextAtomic(PathOf("missing/app.json"), "x"), VeqOSException);
  // Unlike an append through the manager, an atomic write does not create the missing folder.
  EXPECT_TRUE(FolderNames(dir_.Path()).empty());
}

TEST_F(FileUtilsTest, CommitOfAMissingSourceRaises) {
  EXPECT_THROW(TFileUtils::CommitFile(PathOf("download.tmp"), PathOf("list.txt")), VeqOSException);
}

TEST_F(FileUtilsTest, SaveFileIsAtomicAndKeepsTheOldContentOnFailure) {
  const std::string path = PathOf("filters/custom.txt");
  std::vector<std::string> errors;
  // The manager passes its errors to this callback instead of throwing them.
  TFileManager manager(path, [&](const std::string& message) { errors.push_back(message); });
  // Creates the "filters" folder, writes a byte-order mark first and joins the lines with CR LF,
  // without one after the last line.
  manager.SaveFileLines({"||ads.example^", "@@||good.example^"});
  EXPECT_EQ(test::ReadFile(path), std::string(kBom) + "||ads.example^\r\n@@||good.example^");
  ::chmod(path.c_str(), 0600);

  {
    // Lives for this block only, so the save further down makes a real move again.
    FakeFileOps ops({ENOSPC});
    manager.SaveFile("lost");
  }
  EXPECT_EQ(test::ReadFile(path), std::string(kBom) + "||ads.example^\r\n@@||good.example^");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("Can't write file content. "));
  EXPECT_THAT(errors[0], HasSubstr("Code: " + std::to_string(ENOSPC)));

  manager.SaveFile("kept mode");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
  EXPECT_THAT(FolderNames(dir_.Path() + "filters"), ElementsAre("custom.txt"));
}

TEST_F(FileUtilsTest, AppendWritesNoByteOrderMark) {
  const std::string path = PathOf("logs/service.log");
  TFileUtils::AppendTextToFile(path, "one\r\n");  // creates the folder and the file
  TFileUtils::AppendTextToFile(path, "two\r\n");
  EXPECT_EQ(test::ReadFile(path), "one\r\ntwo\r\n");
}

TEST_F(FileUtilsTest, BothWritersReadBackIdentically) {
  const std::string text = "line \xE2\x82\xAC\r\nnext";
  TFileUtils::WriteAllTextAtomic(PathOf("atomic.txt"), text);
  TFileUtils::WriteTextToFile(PathOf("managed.txt"), text);
  // The two writers differ on disk: the atomic one writes no byte-order mark, the managed one
  // does. Reading removes the mark, so both give back the same text.
  EXPECT_EQ(test::ReadFile(PathOf("atomic.txt")).substr(0, 3), "lin");
  EXPECT_EQ(test::ReadFile(PathOf("managed.txt")).substr(0, 3), kBom);
  EXPECT_EQ(TFileUtils::ReadTextFromFile(PathOf("atomic.txt")), text);
  EXPECT_EQ(TFileUtils::ReadTextFromFile(PathOf("managed.txt")), text);
}

TEST_F(FileUtilsTest, ReadingTextThatIsNotUtf8UsesTheFallbackDecoder) {
  // Neither byte is valid UTF-8 here: \xE9 lacks its following bytes and \x80 cannot start a
  // character. The whole text is then decoded as in Windows-1252, where they are an e with acute
  // accent and the euro sign.
  test::WriteFile(PathOf("ansi.txt"), "caf\xE9\r\n\x80");
  EXPECT_EQ(TFileUtils::ReadTextFromFile(PathOf("ansi.txt")), "caf\xC3\xA9\r\n\xE2\x82\xAC");
  EXPECT_THAT(TFileUtils::ReadFileLines(PathOf("ansi.txt")),
              ElementsAre("caf\xC3\xA9", "\xE2\x82\xAC"));
}

TEST_F(FileUtilsTest, ReadsWholeFilesOfAnySizeAndFilesThatReportNoSize) {
  // Includes 65536 and the sizes one byte either side of it, where a read in blocks of that size
  // could lose or repeat a byte.
  for (const std::size_t size : {std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    // Marks the start of each 4096-byte block with a letter that moves on by one, for example 'c'
    // at 8192, so swapped or repeated blocks do not go unnoticed.
    for (std::size_t i = 0; i < size; i += 4096) text[i] = static_cast<char>('a' + i / 4096 % 26);
    test::WriteFile(PathOf("sized.txt"), text);
    EXPECT_EQ(TFileUtils::ReadTextFromFile(PathOf("sized.txt")), text);
  }
  // A file of the proc file system reports no size but has text.
  EXPECT_THAT(TFileUtils::ReadTextFromFile("/proc/self/status"), HasSubstr("VmRSS:"));
}

TEST_F(FileUtilsTest, ReadFileLinesSplitsAtCrLfLfOrCrAndKeepsEmptyPieces) {
  test::WriteFile(PathOf("a.txt"), "a\r\nb\r\n");
  // The line end after "b" opens one more piece, which is empty and is kept.
  EXPECT_THAT(TFileUtils::ReadFileLines(PathOf("a.txt")), ElementsAre("a", "b", ""));
  // A hand-edited file.
  test::WriteFile(PathOf("lf.txt"), "a\nb\rc\r\n\nd");
  EXPECT_THAT(TFileUtils::ReadFileLines(PathOf("lf.txt")), ElementsAre("a", "b", "c", "", "d"));
  // A missing file gives no lines at all, and as text an empty string; neither call throws.
  EXPECT_TRUE(TFileUtils::ReadFileLines(PathOf("missing.txt")).empty());
  EXPECT_EQ(TFileUtils::ReadTextFromFile(PathOf("missing.txt")), "");
}

TEST_F(FileUtilsTest, LineCallbackEndsLinesAtCrLfOrCrLf) {
  test::WriteFile(PathOf("mixed.txt"), std::string(kBom) + "a\rb\nc\r\n\r\nd");
  std::vector<std::string> lines;
  TFileUtils::ReadFileLines(PathOf("mixed.txt"),
                            [&](const std::string& line) { lines.push_back(line); });
  // The byte-order mark is not part of the first line, CR LF counts as one line end, and the last
  // line is delivered although nothing ends it.
  EXPECT_THAT(lines, ElementsAre("a", "b", "c", "", "d"));
}

TEST_F(FileUtilsTest, OnePathOneManagerKeyedAsGiven) {
  // Asking for a manager already creates the file's folder, as the last check shows. The path is
  // the key exactly as written, so upper and lower case make different managers.
  const auto first = TFileUtils::GetRW(PathOf("Lists/A.txt"));
  EXPECT_EQ(TFileUtils::GetRW(PathOf("Lists/A.txt")), first);
  EXPECT_NE(TFileUtils::GetRW(PathOf("lists/a.txt")), first);
  EXPECT_EQ(first->FilePath(), PathOf("Lists/A.txt"));
  EXPECT_TRUE(fs::is_directory(PathOf("Lists")));
}

TEST_F(FileUtilsTest, ConcurrentAppendsThroughTheSharedManagerStayWhole) {
  const std::string path = PathOf("shared.txt");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&path, t] {
      // One append is 100 equal letters, a different letter for each thread, so a torn or mixed
      // write can be recognised.
      for (int i = 0; i < 50; ++i) TFileUtils::AppendTextToFile(path, std::string(100, 'a' + t));
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = TFileUtils::ReadTextFromFile(path);
  // Lost appends would make the text shorter than 40000 characters.
  ASSERT_EQ(text.size(), 8u * 50u * 100u);
  // The order of the blocks is free, but each stretch of 100 must repeat its own first letter.
  for (std::size_t i = 0; i < text.size(); i += 100) {
    EXPECT_EQ(text.substr(i, 100), std::string(100, text[i]));
  }
}

TEST_F(FileUtilsTest, ManagerReportsAFolderItCannotCreate) {
  // A plain file where a folder is needed, so "plain/sub" cannot be created.
  test::WriteFile(PathOf("plain"), "a file, not a folder");
  std::vector<std::string> errors;
  TFileManager manager(PathOf("plain/sub/x.txt"),
                       [&](const std::string& message) { errors.push_back(message); });
  EXPECT_THAT(errors, ElementsAre("Can't create file directory"));
  manager.AppendFile("x");
  EXPECT_EQ(manager.ReadFile(), "");
  // One error each from the constructor, the append and the read. None of them throws, and the
  // failed read returns an empty string.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_THAT(errors[1], HasSubstr("Can't write file content. "));
  EXPECT_EQ(errors[2], "Error reading " + PathOf("plain/sub/x.txt"));
}

TEST_F(FileUtilsTest, Md5OfAFile) {
  test::WriteFile(PathOf("abc"), "abc");
  EXPECT_EQ(TFileUtils::MD5_file(PathOf("abc")), "900150983cd24fb0d6963f7d28e17f72");
  test::WriteFile(PathOf("empty"), "");
  EXPECT_EQ(TFileUtils::MD5_file(PathOf("empty")), "d41d8cd98f00b204e9800998ecf8427e");
  // An empty result marks the missing file and differs from the digest of an empty file above.
  EXPECT_EQ(TFileUtils::MD5_file(PathOf("missing")), "");
  EXPECT_THROW(TFileUtils::MD5_file(dir_.Path()), VeqOSException);  // a folder cannot be read
}

TEST_F(FileUtilsTest, VersionComesFromTheGeneratedHeader) {
  EXPECT_EQ(TFileUtils::GetBuildInfoAsString(), std::string(kVersionText));
  // Keeps the version text and its three numbers in step.
  EXPECT_EQ(TFileUtils::GetBuildInfoAsString(), std::to_string(kVersionMajor) + "." +
                                                    std::to_string(kVersionMinor) + "." +
                                                    std::to_string(kVersionRelease));
}

TEST_F(FileUtilsTest, VersionBlockOfOurProgramAndOfOtherFiles) {
  // The running test program itself, which carries a version block.
  const TEXEVersionData own = TFileUtils::GetEXEVersionData("/proc/self/exe");
  EXPECT_EQ(own.CompanyName, "Velmora");
  EXPECT_EQ(own.ProductName, "Tessaline");
  EXPECT_EQ(own.ProductVersion, std::string(kVersionText));
  EXPECT_EQ(own.FileVersion, std::string(kVersionText));
  // A field the block does not contain comes back empty.
  EXPECT_EQ(own.FileDescription, "");

  const std::string exe = test::ReadFile("/proc/self/exe");
  // The first 100 bytes keep the ELF header but lose the data it points to, so the reader must
  // cope with offsets beyond the end.
  test::WriteFile(PathOf("truncated"), exe.substr(0, 100));
  // Contains a field's text without being an executable, which must not be enough for a match.
  test::WriteFile(PathOf("text"), "CompanyName=Velmora");
  for (const std::string& path : {PathOf("truncated"), PathOf("text"), PathOf("missing")}) {
    SCOPED_TRACE(path);
    const TEXEVersionData data = TFileUtils::GetEXEVersionData(path);
    EXPECT_EQ(data.CompanyName, "");
    EXPECT_EQ(data.ProductVersion, "");
  }
}

}  // namespace
}  // namespace veq
