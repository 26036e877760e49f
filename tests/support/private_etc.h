#pragma once
// Accounts of a test's own, for the programs it starts: the machine's /etc overlaid, in a mount
// namespace of the started program's own, by a folder of the test's that holds passwd and group
// with the test's users and groups in place of any of the same name or id. The machine's
// accounts and files never change, whatever the machine already holds (a "tessaline" group of
// an installation, say). Needs root, as mounting does.

#include <sys/types.h>

#include <string>
#include <vector>

namespace veq::test {

class PrivateEtc {
 public:
  // `folder` (ending with "/") holds the overlay's upper and work folders.
  explicit PrivateEtc(std::string folder);

  // A user whose primary group has its own id and name.
  void AddUser(const std::string& name, uid_t uid);
  // A group with these members, in place of the machine's of the same name or id.
  void AddGroup(const std::string& name, gid_t gid, const std::vector<std::string>& members);

  // The command before a program's own that runs it with this /etc: its mount namespace is its
  // own, and it keeps its process id (no fork).
  std::vector<std::string> Launcher() const;

 private:
  struct Entry {
    std::string name;
    unsigned id;
    std::string line;
  };
  void Write(const std::string& file, const std::vector<Entry>& ours) const;

  std::string folder_;
  std::vector<Entry> users_;
  std::vector<Entry> groups_;
};

}  // namespace veq::test
