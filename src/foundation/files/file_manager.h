#pragma once
// One shared reader and writer per file path (TFileUtils::GetRW hands out the shared one):
// every operation takes the manager's lock, reads included, so the threads of the process never
// interleave on the file. Text is UTF-8; the files it saves whole begin with a UTF-8 byte-order
// mark, appended files (logs, which tools read line by line) have none, and its reads accept
// any mark (DecodeText). Operations never raise: a failure goes to the
// error callback when there is one, writers lose their text and readers return empty results.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

class TFileManager {
 public:
  using TErrorLog = std::function<void(const std::string& message)>;
  using TLineHandler = std::function<void(const std::string& line)>;

  // Creates the file's folder with its parents when missing; reports "Can't create file
  // directory" when that fails.
  explicit TFileManager(std::string fname, TErrorLog errorLogCallback = {});

  // Replaces the whole content (byte-order mark first) atomically, keeping the file's mode: a
  // crash or a full disk leaves the old content in place.
  void SaveFile(std::string_view content);
  // The lines joined with CR LF, without a break after the last.
  void SaveFileLines(const std::vector<std::string>& content);
  // Appends, creating the file when missing; no byte-order mark.
  void AppendFile(std::string_view content);
  // The whole text; empty when the file does not exist.
  std::string ReadFile();
  // ReadFile split at every CR LF, LF or lone CR, empty pieces kept: "a\r\nb\n" gives "a", "b",
  // "".
  std::vector<std::string> ReadFileLines();
  // Calls `onLineRead` with each line (ended by CR, LF or CR LF) in order while holding the
  // lock: it must not use this file through TFileUtils.
  void ReadFileLines(const TLineHandler& onLineRead);

  const std::string& FilePath() const { return path_; }

 private:
  // The decoded text; false when the file is missing or unreadable (the latter reported).
  bool ReadText(std::string& text);
  void Report(const std::string& message) const;

  const std::string path_;
  const TErrorLog log_;
  std::mutex lock_;
};

// Frees the table of shared managers that TFileUtils::GetRW keeps for the life of the program.
// Only for a library about to be unloaded, once nothing of it reads or writes files any more;
// a later GetRW starts a new table.
void ReleaseSharedFileManagers();

}  // namespace veq
