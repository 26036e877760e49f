#pragma once
// Reading and writing whole files. Two ways to write: the small JSON stores are replaced whole
// with WriteAllTextAtomic (temporary file beside the target, then a replacing move), while text
// files that several threads touch (the log) go through one shared TFileManager per path. Also
// the program's version and the MD5 digest of a file.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

class TFileManager;

// The mode and owner a written file must end up with, whatever was there before and whatever the
// process's umask and group.
struct TFileAttributes {
  mode_t Mode = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
};

// The string version block of a program file.
struct TEXEVersionData {
  std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
      LegalTrademarks, OriginalFileName, ProductName, ProductVersion, Comments, PrivateBuild,
      SpecialBuild;
};

class TFileUtils {
 public:
  // The shared manager of the path, keyed and opened as given; created on first use (which
  // creates the file's folder) and kept until the process ends.
  static std::shared_ptr<TFileManager> GetRW(const std::string& filePath);

  // Through the path's shared manager; every error is swallowed (writers lose the text, readers
  // return empty results).
  static void AppendTextToFile(const std::string& fname, std::string_view content);
  static void WriteTextToFile(const std::string& fname, std::string_view content);
  static std::string ReadTextFromFile(const std::string& fname);
  static std::vector<std::string> ReadFileLines(const std::string& fname);
  static void ReadFileLines(const std::string& fname,
                            const std::function<void(const std::string&)>& onNewLine);

  // Writes `content` (UTF-8, no byte-order mark) to "<FileName>.<GUID>.tmp" in the target's
  // folder, keeping the target's mode and owner, then CommitFile. A new file gets exactly
  // `newFileMode` when given (from its creation on, whatever the umask), else 0666 less the
  // umask. The temporary file never outlives the call; on failure the target is left as it was
  // and VeqOSException is raised. Takes no lock: callers serialise their own saves.
  static void WriteAllTextAtomic(const std::string& FileName, std::string_view Content,
                                 std::optional<mode_t> newFileMode = std::nullopt);
  // The same, but the file gets exactly `attributes`, also when it existed with others; the
  // temporary file has them before it takes the target's name. A failed change of owner raises
  // too (only root gives files to others).
  static void WriteAllTextAtomic(const std::string& FileName, std::string_view Content,
                                 const TFileAttributes& attributes);
  // Flushes `Source` to disk and moves it onto `Destination`, replacing it. Up to 5 attempts;
  // after EACCES, EPERM, EBUSY or ETXTBSY it pauses 200 ms and tries again. Raises
  // VeqOSException with the last errno.
  static void CommitFile(const std::string& Source, const std::string& Destination);

  // The program's version as major.minor.release.
  static std::string GetBuildInfoAsString();
  // The version block our programs carry in their ".veq_version" ELF section; an empty record
  // for any other file and on any failure.
  static TEXEVersionData GetEXEVersionData(const std::string& filename);
  // 32 lower-case hexadecimal digits; empty when the file does not exist. Raises
  // VeqOSException when it cannot be read.
  static std::string MD5_file(const std::string& fname);
};

}  // namespace veq
