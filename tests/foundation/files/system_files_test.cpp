// System files and folders written under the service's umask and group: they still look as the
// machine's own files do.

#include "foundation/files/system_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/system/process_utils.h"
#include "tests/support/file_io.h"
#include "tests/support/service_identity.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// Mode and owner, as "0644 0:0".
std::string Attributes(const std::string& path) {
  struct stat info {};
  // lstat describes a symbolic link itself and does not follow it, so a link left in place of a
  // file would show up as different attributes.
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  char mode[8];
  // The mask drops the file type bits of st_mode and keeps the permissions with the setuid, setgid
  // and sticky bits: 0100644 prints as "0644".
  std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
  return std::string(mode) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
}

// The owner system files get: root's for root, else the test's own.
std::string Owner() {
  return ::geteuid() == 0 ? "0:0" : std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
}

class SystemFilesTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::string etc_ = dir_.Path() + "etc";
};

TEST_F(SystemFilesTest, FilesAndFoldersGetTheSystemsModesAndOwner) {
  // The existing folder and file get unusual modes before the service identity takes effect, so
  // the table below can tell a kept mode from a newly set one.
  fs::create_directories(etc_ + "/kept");
  ::chmod((etc_ + "/kept").c_str(), 0700);
  test::WriteFile(etc_ + "/hosts", "old");
  ::chmod((etc_ + "/hosts").c_str(), 0600);
  // From here to the end of the test the process works under the service's identity, so plain file
  // calls would leave its marks on new files.
  test::ScopedServiceIdentity service;

  WriteSystemFile(etc_ + "/hosts", "127.0.0.1 localhost\n");
  WriteSystemFile(etc_ + "/new.conf", "x");
  WriteSystemFile(etc_ + "/script", "x", 0755);
  // The path goes through the existing kept/ and needs two new levels; a and b must both get the
  // system mode, not just the last one.
  EnsureSystemFolder(etc_ + "/kept/a/b/");
  // This folder is made by a plain call under the service identity. EnsureSystemFolder then finds
  // it existing and still has to leave it with the system's mode and owner.
  fs::create_directories(etc_ + "/ours");
  EnsureSystemFolder(etc_ + "/ours");

  const struct {
    const char* path;
    std::string attributes;
  } cases[] = {
      {"/hosts", "0644 " + Owner()},  {"/new.conf", "0644 " + Owner()},
      {"/script", "0755 " + Owner()}, {"/kept", "0700 " + Owner()},  // existed: keeps its mode
      {"/kept/a", "0755 " + Owner()}, {"/kept/a/b", "0755 " + Owner()},
      {"/ours", "0755 " + Owner()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Attributes(etc_ + c.path), c.attributes);
  }
  EXPECT_EQ(test::ReadFile(etc_ + "/hosts"), "127.0.0.1 localhost\n");
}

TEST_F(SystemFilesTest, AFileInTheWayOfAFolderRaises) {
  test::WriteFile(etc_ + "/file", "x");
  EXPECT_THROW(EnsureSystemFolder(etc_ + "/file"), VeqOSException);
  // The obstacle is a parent this time: no folder can be made below a plain file. The read that
  // follows shows that neither attempt touched the file.
  EXPECT_THROW(EnsureSystemFolder(etc_ + "/file/below"), VeqOSException);
  EXPECT_EQ(test::ReadFile(etc_ + "/file"), "x");
  // Writing a file does not create its folder; a missing parent raises.
  EXPECT_THROW(WriteSystemFile(dir_.Path() + "missing/file", "x"), VeqOSException);
}

TEST_F(SystemFilesTest, ToolsThatWriteSystemFilesRunAsRootWithTheSystemsUmask) {
  test::ScopedServiceIdentity service;
  // The shell reports the umask and ids it really runs with, one per line, so the check covers the
  // child process and not the settings handed to it.
  const TProcessResult run = TProcessUtils::ExecuteAndCapture({"sh", "-c", "umask; id -u; id -g"},
                                                              {}, 10000, SystemToolIdentity());
  const std::string owner = Owner();
  // Owner() has the form "uid:gid", so it is split at the colon to match the two id lines; for
  // root, "0:0" gives "0022", "0" and "0".
  EXPECT_EQ(run.Output, "0022\n" + owner.substr(0, owner.find(':')) + "\n" +
                            owner.substr(owner.find(':') + 1) + "\n");
}

}  // namespace
}  // namespace veq
