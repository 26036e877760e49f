#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kit/abi/veqkit.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ProcessNameTest, TheExecutablePathOfALiveProcess) {
  const std::string own = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::u16string expected(own.begin(), own.end());  // the test binary's path is ASCII
  char16_t buffer[NF_PROCESS_PATH_BUFFER];
  ASSERT_TRUE(nf_getProcessNameW(static_cast<uint32_t>(getpid()), buffer, NF_PROCESS_PATH_BUFFER));
  EXPECT_EQ(std::u16string(buffer), expected);

  // The path and its terminator must fit.
  const auto exact = static_cast<uint32_t>(expected.size() + 1);
  EXPECT_TRUE(nf_getProcessNameW(static_cast<uint32_t>(getpid()), buffer, exact));
  EXPECT_FALSE(nf_getProcessNameW(static_cast<uint32_t>(getpid()), buffer, exact - 1));
}

// A program whose path is not ASCII: UTF-8 text becomes UTF-16, a stray byte U+FFFD.
TEST(ProcessNameTest, PathsThatAreNotAscii) {
  veq::test::TempDir dir;
  const std::string program = dir.Path() + "sl\xC3\xA9\xF0\x9F\x98\x80p\xFF";
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const std::u16string folder(dir.Path().begin(), dir.Path().end());
  char16_t buffer[NF_PROCESS_PATH_BUFFER] = {};
  // The child may not have replaced its image yet: wait until its path is the program's.
  while (!nf_getProcessNameW(static_cast<uint32_t>(child), buffer, NF_PROCESS_PATH_BUFFER) ||
         !std::u16string(buffer).starts_with(folder)) {
    usleep(1000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(std::u16string(buffer), folder + u"sl\u00E9\U0001F600p\uFFFD");
}

TEST(ProcessNameTest, NoProcessNoName) {
  char16_t buffer[NF_PROCESS_PATH_BUFFER];
  EXPECT_FALSE(nf_getProcessNameW(0, buffer, NF_PROCESS_PATH_BUFFER));
  EXPECT_FALSE(nf_getProcessNameW(0xFFFFFFF0u, buffer, NF_PROCESS_PATH_BUFFER));
  EXPECT_FALSE(nf_getProcessNameW(static_cast<uint32_t>(getpid()), nullptr, 10));
  EXPECT_FALSE(nf_getProcessNameW(static_cast<uint32_t>(getpid()), buffer, 0));
}

}  // namespace
