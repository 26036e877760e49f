/*
 * Reads and writes one text file under a mutex, turning failures into calls of the error callback.
 * Whole-file saves go through an atomic write with a byte-order mark in front, while appends go
 * straight to a descriptor. The readers share ReadText, which loads and decodes the entire file
 * before any splitting. The mutex is not recursive, so methods built on SaveFile or ReadFile leave
 * the locking to them.
 */
#include "foundation/files/file_manager.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "foundation/files/file_utils.h"
#include "foundation/files/unique_fd.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

TFileManager::TFileManager(std::string fname, TErrorLog errorLogCallback)
    : path_(std::move(fname)), log_(std::move(errorLogCallback)) {
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  // A bare file name has no folder part, so there is nothing to create.
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) Report("Can't create file directory");
}

void TFileManager::SaveFile(std::string_view content) {
  std::string text;
  text.reserve(kUtf8Bom.size() + content.size());
  text.append(kUtf8Bom).append(content);
  std::lock_guard lock(lock_);
  try {
    TFileUtils::WriteAllTextAtomic(path_, text);
  } catch (const std::exception& e) {
    Report(std::string("Can't write file content. ") + e.what());
  }
}

void TFileManager::SaveFileLines(const std::vector<std::string>& content) {
  // "a" and "b" become "a\r\nb"; an empty list leaves a file holding only the byte-order mark.
  std::string text;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (i > 0) text.append("\r\n");
    text.append(content[i]);
  }
  SaveFile(text);
}

void TFileManager::AppendFile(std::string_view content) {
  std::lock_guard lock(lock_);
  TUniqueFd file(path_, O_WRONLY | O_CREAT | O_APPEND);
  // errno has to be read before another call can change it. Each later step runs only if the
  // previous one succeeded, so the first error is reported; Close is checked too, as some write
  // errors surface only there.
  int error = file.Valid() ? 0 : errno;
  if (error == 0) error = file.WriteAll(content);
  if (error == 0) error = file.Close();
  if (error != 0) Report(std::string("Can't write file content. ") + std::strerror(error));
}

std::string TFileManager::ReadFile() {
  std::lock_guard lock(lock_);
  std::string text;
  ReadText(text);
  return text;
}

std::vector<std::string> TFileManager::ReadFileLines() {
  return TStringUtils::SplitLines(ReadFile());
}

void TFileManager::ReadFileLines(const TLineHandler& onLineRead) {
  std::lock_guard lock(lock_);
  std::string text;
  if (!ReadText(text)) return;
  try {
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) {
        onLineRead(text.substr(start));
        break;
      }
      onLineRead(text.substr(start, end - start));
      // CR LF counts as one break. In "a\r\nb\n" start goes from 0 to 3 to 5, the end, so the
      // handler gets "a" and "b" and, unlike the overload returning a vector, no final empty line.
      start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
  } catch (...) {
    // An exception from the handler also ends up here, and the remaining lines are not delivered.
    Report("Error reading " + path_);
  }
}

// The caller must hold lock_. A missing file is not reported; after any other failure a partly
// read text is discarded.
bool TFileManager::ReadText(std::string& text) {
  TUniqueFd file(path_, O_RDONLY);
  if (!file.Valid() && errno == ENOENT) return false;
  text.clear();
  if (!file.Valid() || file.ReadAll(text) != 0) {
    text.clear();
    Report("Error reading " + path_);
    return false;
  }
  DecodeTextInPlace(text);
  return true;
}

// Mostly called with lock_ held, so the callback must not use this same manager.
void TFileManager::Report(const std::string& message) const {
  if (!log_) return;
  try {
    log_(message);
  } catch (...) {  // a failing logger must not turn a swallowed error into a raised one
  }
}

}  // namespace veq
