// Stand-in until the user list base lands; removed at merge.
#pragma once
// Only the part of TStringListBase that the filtered applications use: the file path whose
// setting loads the list, the list id, the change event and the overridable Load.

#include <functional>
#include <string>

namespace veq {

class TStringListBase {
 public:
  virtual ~TStringListBase() = default;

  const std::string& FilePath() const { return filePath_; }
  // Stores a path that differs from the current one, then loads the file.
  void SetFilePath(const std::string& path) {
    if (path != filePath_) filePath_ = path;
    Load();
  }
  int FilterId() const { return filterId_; }
  void SetFilterId(int value) { filterId_ = value; }

  // Fired after every change made through the editing operations, never after Load.
  std::function<void()> OnChanged;

  virtual void Load() {}

 private:
  std::string filePath_;
  int filterId_ = 0;
};

}  // namespace veq
