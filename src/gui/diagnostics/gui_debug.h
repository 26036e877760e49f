#pragma once
// The debug collection the user sends to support: the data folder and a system report packed
// into a zip file the user chooses. Secrets stay out: the certificate and key folders
// ("local/", "SSL/"), every "*.pem" and "*.key" file, and the proxy credentials of the settings
// file, whose zipped copy has them masked. Files and folders the user cannot read are left out
// and named in the entry "skipped.txt"; only a zip that cannot be written fails the collection.

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct zip;

namespace veq {

class TGUIDebug {
 public:
  // Opens the zip file `path` for writing (it is written when ExtractLogs closes it); raises
  // CustomVeqException when it cannot be opened.
  explicit TGUIDebug(std::string path);
  // Discards a zip that ExtractLogs did not close.
  ~TGUIDebug();
  TGUIDebug(const TGUIDebug&) = delete;
  TGUIDebug& operator=(const TGUIDebug&) = delete;

  // Fills the zip with the data folder's files, by path relative to it, and the system report
  // under "logs/", then closes it. True when the zip was written.
  bool ExtractLogs();

  // Asks for the zip's path (a save dialog through the prompter) and collects on a thread of
  // its own: on success the folder holding the zip is opened, on failure the main thread shows
  // "Failed to extract system logs.". With `wait`, returns when the collection has ended (the
  // failure message still goes through the main thread's event loop).
  static void CollectDebugLogs(bool wait = false);
  // The suggested file name: "VEQ." + the local time as "yyyy-mm-dd_hh-nn-ss" + ".zip".
  static std::string DefaultFileName();

  // Opens the folder holding a written zip (TProcessUtils::OpenExplorerAndSelectFile unless
  // replaced). Installs `opener` and returns the previous one; empty restores the default.
  using TFolderOpener = std::function<void(const std::string& zipPath)>;
  static TFolderOpener SetFolderOpener(TFolderOpener opener);

 private:
  void AddFolder(const std::string& relative);
  void AddFile(const std::string& relative);
  void AddEntry(const std::string& name, std::string bytes);

  std::string FPath;
  zip* FZip = nullptr;
  std::deque<std::string> FBuffers;  // the entries' bytes, kept until the zip is written
  std::vector<std::string> FSkipped;
};

}  // namespace veq
