/*
 * Checks the stack text that goes into error reports: which frames count as runtime rather than
 * application code, how mangled names are turned back, and the JSON array built from a live call
 * stack. The frame tests get a real call chain of chosen depth from FramesAtDepth, so they check
 * frames of the running test program rather than canned input.
 */
#include "foundation/diagnostics/sentry_stack.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/text/thread_regex.h"

namespace veq {
namespace {

// The std:: inside HandleLog's argument type must not make it a runtime frame, and a bare address
// in the program's own module counts as application code.
TEST(SentryStackTest, RuntimeFramesAreNotInApp) {
  struct Case {
    std::string function, module;
    bool runtime;
  } cases[] = {
      {"std::thread::_State_impl<foo>::_M_run()", "foundation_tests", true},
      {"void std::__invoke_impl<void, veq::X>(veq::X&&)", "foundation_tests", true},
      {"__gnu_cxx::__verbose_terminate_handler()", "foundation_tests", true},
      {"boost::asio::detail::scheduler::run()", "foundation_tests", true},
      {"__libc_start_call_main", "libc.so.6", true},
      {"__cxa_throw", "libstdc++.so.6", true},
      {"veq::TSentry::HandleLog(std::basic_string_view<char>)", "foundation_tests", false},
      {"veq::(anonymous namespace)::Run()", "libveqcore.so", false},
      {"0x00007F0000001234", "foundation_tests", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(IsRuntimeFrame(c.function, c.module), c.runtime);
  }
}

TEST(SentryStackTest, DemangleSymbol) {
  EXPECT_EQ(DemangleSymbol("_ZN3veq7TSentry8ShutdownEv"), "veq::TSentry::Shutdown()");
  EXPECT_EQ(DemangleSymbol("main"), "main");
  EXPECT_EQ(DemangleSymbol(nullptr), "");
}

// Depth 80 gives 81 nested calls, because depth 0 is a call too.
__attribute__((noinline)) std::string FramesAtDepth(int depth) {
  std::string frames = depth == 0 ? BuildStackFrames(1) : FramesAtDepth(depth - 1);
  asm volatile("" ::: "memory");  // keeps the recursion a real call chain
  return frames;
}

TEST(SentryStackTest, FramesAreOutermostFirstAndWellFormed) {
  const std::string text = FramesAtDepth(0);
  const auto frames = nlohmann::json::parse(text);
  ASSERT_TRUE(frames.is_array());
  ASSERT_GE(frames.size(), 3u) << text;
  // Exactly the frame form, member order included.
  const std::string frame =
      R"(\{"function":"[^"]+","module":"[^"]+","filename":"[^"]*","lineno":\d+,)"
      R"("in_app":(?:true|false),"instruction_addr":"0x[0-9A-F]{16}"\})";
  // Anchored at both ends: frames are joined by single commas without spaces, and of the quoted
  // texts only filename may be empty.
  EXPECT_TRUE(TThreadRegex::Compile("^\\[" + frame + "(?:," + frame + ")*\\]$").IsMatch(text))
      << text;
  // The process starts in the C library; the innermost frame left is this test's helper.
  EXPECT_EQ(frames[1]["module"], "libc.so.6");
  EXPECT_EQ(frames[1]["in_app"], false);
  EXPECT_NE(frames.back()["function"].get<std::string>().find("FramesAtDepth"), std::string::npos);
  EXPECT_EQ(frames.back()["in_app"], true);
  EXPECT_EQ(frames.back()["filename"], "sentry_stack_test.cpp");
  EXPECT_GT(frames.back()["lineno"].get<int>(), 0);
}

TEST(SentryStackTest, DeepStacksKeepTheOutermostFifty) {
  const auto frames = nlohmann::json::parse(FramesAtDepth(80));
  // The 81 helper calls alone exceed the limit, so the cut falls on the innermost frames and the C
  // library's start frame stays at index 1.
  ASSERT_EQ(frames.size(), 50u);
  EXPECT_EQ(frames[1]["module"], "libc.so.6");
}

}  // namespace
}  // namespace veq
