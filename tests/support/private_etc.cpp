#include "tests/support/private_etc.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/file_io.h"

namespace veq::test {
namespace {

// The name and id of a passwd or group line ("name:x:id:...").
bool SameAccount(const std::string& line, const std::string& name, unsigned id) {
  std::istringstream fields(line);
  std::string lineName;
  std::string password;
  std::string lineId;
  if (!std::getline(fields, lineName, ':') || !std::getline(fields, password, ':') ||
      !std::getline(fields, lineId, ':')) {
    return false;
  }
  return lineName == name || lineId == std::to_string(id);
}

}  // namespace

PrivateEtc::PrivateEtc(std::string folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_ + "upper");
  std::filesystem::create_directories(folder_ + "work");
  Write("passwd", users_);
  Write("group", groups_);
}

void PrivateEtc::AddUser(const std::string& name, uid_t uid) {
  users_.push_back({name, uid,
                    name + ":x:" + std::to_string(uid) + ":" + std::to_string(uid) +
                        "::/nonexistent:" + "/usr/sbin/nologin"});
  groups_.push_back({name, uid, name + ":x:" + std::to_string(uid) + ":"});
  Write("passwd", users_);
  Write("group", groups_);
}

void PrivateEtc::AddGroup(const std::string& name, gid_t gid,
                          const std::vector<std::string>& members) {
  std::string line = name + ":x:" + std::to_string(gid) + ":";
  for (std::size_t i = 0; i < members.size(); ++i) line += (i ? "," : "") + members[i];
  groups_.push_back({name, gid, line});
  Write("group", groups_);
}

void PrivateEtc::Write(const std::string& file, const std::vector<Entry>& ours) const {
  std::ifstream machine("/etc/" + file);
  std::string text;
  for (std::string line; std::getline(machine, line);) {
    bool replaced = false;
    for (const Entry& entry : ours) replaced = replaced || SameAccount(line, entry.name, entry.id);
    if (!replaced) text += line + "\n";
  }
  for (const Entry& entry : ours) text += entry.line + "\n";
  WriteFile(folder_ + "upper/" + file, text);
}

std::vector<std::string> PrivateEtc::Launcher() const {
  return {"unshare",
          "--mount",
          "--propagation",
          "private",
          "sh",
          "-c",
          "mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$0upper,workdir=$0work\" /etc && "
          "exec \"$@\"",
          folder_};
}

}  // namespace veq::test
