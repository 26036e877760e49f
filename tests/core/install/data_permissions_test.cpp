#include "core/install/data_permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/files/paths.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// A trailing "/" makes a folder, else a file.
void Make(const std::string& path) {
  if (path.back() == '/') {
    fs::create_directories(path);
  } else {
    test::WriteFile(path, "x");
  }
}

TEST(DataPermissionsTest, WiderModesOfAnOlderInstallAreNarrowed) {
  test::TempDir dir;
  TVEQPath::Initialize(dir.Path() + "data", dir.Path() + "app");
  const std::string data = Paths().DataDir;
  const std::string outside = dir.Path() + "outside.txt";
  test::WriteFile(outside, "not ours");
  ::chmod(outside.c_str(), 0666);

  const struct {
    const char* path;  // under the data folder; a trailing "/" makes a folder
    mode_t before;
    mode_t after;
  } cases[] = {
      {"config/app.json", 0644, 0640},
      {"config/filters/2.txt", 0666, 0640},
      {"logs/service.log", 0600, 0640},
      {"config/", 0777, 0750},
      {"logs/", 0700, 0750},
      {"local/VEQSelf.pem", 0644, 0600},
      {"local/VEQSelf.crt", 0644, 0640},
      {"local/authority/", 0755, 0700},
      {"local/authority/VelmoraPersonalCA.pem", 0644, 0600},
      {"", 0777, 0750},
  };
  for (const auto& c : cases) Make(data + c.path);
  fs::create_symlink(outside, data + "config/link.txt");
  for (const auto& c : cases) ::chmod((data + c.path).c_str(), c.before);

  NarrowDataPermissions(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs::status(data + c.path).permissions(), fs::perms(c.after));
  }
  EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0666)) << "links are not followed";
}

// A data folder made by root before the service, or kept from an installation whose group went,
// is root's group throughout: the install gives it to the service's group, but the key material.
TEST(DataPermissionsTest, TheServiceGroupGetsAllButTheKeyMaterial) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files another group than one's own needs root";
  test::TempDir dir;
  TVEQPath::Initialize(dir.Path() + "data", dir.Path() + "app");
  const std::string data = Paths().DataDir;
  const gid_t before = 0;
  const gid_t group = 4242;
  const struct {
    const char* path;  // under the data folder; a trailing "/" makes a folder
    gid_t after;
  } cases[] = {
      {"", group},
      {"config/", group},
      {"config/filters/", group},
      {"config/filters/1.txt", group},
      {"logs/console.log", group},
      {"local/VEQSelf.crt", group},
      {"local/VEQSelf.pem", before},
      {"local/authority/", before},
      {"local/authority/VelmoraPersonalCA.pem", before},
  };
  for (const auto& c : cases) {
    const std::string path = data + c.path;
    Make(path);
    ASSERT_EQ(::lchown(path.c_str(), 0, before), 0) << path;
  }

  NarrowDataPermissions(group);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat status {};
    ASSERT_EQ(::lstat((data + c.path).c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, c.after);
    EXPECT_EQ(status.st_uid, 0u);
  }
}

}  // namespace
}  // namespace veq
