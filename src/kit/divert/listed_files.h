#pragma once
// The files behind the list's paths, as the kernel knows them (inode and its file system's
// device), kept in step with the files: a package upgrade puts a new file at a path, which the
// kernel then knows by another inode. The folders that hold them are watched (inotify); each
// change there resolves the paths again, and a file replaced stays listed as long as the list
// names its path, so the programs still running it keep their judgement (the kit holds it open, so
// its inode cannot go to another file meanwhile).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit/divert/divert_kernel.h"
#include "kit/rules/rule_table.h"

namespace veq::kit {

class TListedFiles {
 public:
  TListedFiles();
  ~TListedFiles();
  TListedFiles(const TListedFiles&) = delete;
  TListedFiles& operator=(const TListedFiles&) = delete;

  // The list's programs as the kernel holds them, its folders watched from now on. A new list
  // drops the files replaced under the last one; the same list again (a watched folder changed)
  // keeps them.
  TKernelList Resolve(const TProgramList& list);
  // The list's path of a program the kernel names; empty when the list names none.
  std::string PathOf(const veq_file& program) const;

  // Readable when a watched folder changed; Drain empties it.
  int WatchDescriptor() const { return watch_; }
  void Drain();

 private:
  struct THeld {
    std::string path;
    bool listed = false;
    int fd = -1;  // keeps the inode the file's while it is listed
  };
  void Watch(const std::vector<std::string>& folders);

  std::vector<std::pair<std::string, bool>> paths_;  // the list resolved last
  std::map<std::pair<std::uint64_t, std::uint32_t>, THeld> files_;
  std::map<std::string, std::uint32_t> scripts_;  // every path's number, never reused
  int watch_ = -1;
  std::vector<int> watches_;
};

}  // namespace veq::kit
