// libveqfakecore.so: a stand-in for the core behind the four exports, for the service's tests.
// It answers as the core does (commands dropped until its start has ended, "InitAcc" after a
// start, "EngineError" for a failed one), records every call as one JSON line and is steered
// from the environment:
//   VEQ_FAKE_RECORD      file that receives the JSON lines
//   VEQ_FAKE_START_GATE  the start waits until this file exists
//   VEQ_FAKE_START_FAIL  the start fails with this message
//   VEQ_FAKE_WRITE_DIR   the start creates "made/" with "made/written.txt" in this folder
//   VEQ_FAKE_UNINSTALL_FAIL  the uninstall answers that a step failed
// Commands after the start: "Init" is answered with "InitAcc"; "FakeSend" {"command","data"}
// sends that message; "FakeBurst" {"threads","count"} has that many threads send "Burst"
// messages at once (joined by "VEQ_STOP").
// Built a second time without VEQ_SetIPCCallback (VEQ_FAKE_CORE_WITHOUT_CALLBACK).

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/veq_exports.h"
#include "foundation/text/text_encoding.h"

namespace {

std::atomic<TVEQIPCCallback> gCallback{nullptr};
std::atomic<std::intptr_t> gContext{0};
std::atomic<bool> gStarted{false};
std::mutex gRecordLock;
std::mutex gBurstLock;
std::vector<std::thread> gBurst;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string FromUtf16(const char16_t* text) {
  return text != nullptr ? veq::Utf16ToUtf8(text).value_or("<invalid UTF-16>") : "";
}

void Record(nlohmann::json entry) {
  const std::string path = Env("VEQ_FAKE_RECORD");
  if (path.empty()) return;
  std::lock_guard guard(gRecordLock);
  std::ofstream(path, std::ios::app) << entry.dump() << '\n';
}

void Send(const std::string& command, const std::string& data) {
  const TVEQIPCCallback callback = gCallback;
  if (callback == nullptr) return;
  callback(gContext, veq::Utf8ToUtf16(command).c_str(), veq::Utf8ToUtf16(data).c_str());
}

void JoinBurst() {
  std::lock_guard guard(gBurstLock);
  for (std::thread& thread : gBurst) thread.join();
  gBurst.clear();
}

// Until the file the variable names exists; at once without one.
void AwaitGate(const char* variable) {
  const std::string gate = Env(variable);
  while (!gate.empty() && !std::filesystem::exists(gate)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Start() {
  AwaitGate("VEQ_FAKE_START_GATE");
  if (const std::string failure = Env("VEQ_FAKE_START_FAIL"); !failure.empty()) {
    Send("EngineError", "VEQ_START failed: " + failure);
    return;
  }
  if (const std::string dir = Env("VEQ_FAKE_WRITE_DIR"); !dir.empty()) {
    std::filesystem::create_directories(dir + "/made");
    std::ofstream(dir + "/made/written.txt") << "proxy password\n";
  }
  gStarted = true;
  Send("InitAcc", "");
}

void Burst(int threads, int count) {
  std::lock_guard guard(gBurstLock);
  for (int t = 0; t < threads; ++t) {
    gBurst.emplace_back([t, count] {
      for (int i = 0; i < count; ++i) {
        Send("Burst", std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(200, 'x'));
      }
    });
  }
}

void HandleCommand(const std::string& command, const std::string& data) {
  if (command == "Init") {
    Send("InitAcc", "");
  } else if (command == "FakeSend") {
    const auto payload = nlohmann::json::parse(data);
    Send(payload.at("command").get<std::string>(), payload.at("data").get<std::string>());
  } else if (command == "FakeBurst") {
    const auto payload = nlohmann::json::parse(data);
    Burst(payload.at("threads").get<int>(), payload.at("count").get<int>());
  }
}

}  // namespace

extern "C" {

void VEQ_Install() { Record({{"call", "VEQ_Install"}}); }

int VEQ_Uninstall() {
  Record({{"call", "VEQ_Uninstall"}});
  AwaitGate("VEQ_FAKE_STEP_GATE");
  return Env("VEQ_FAKE_UNINSTALL_FAIL").empty() ? 0 : 1;
}

void VEQ_IPCCommand(const char16_t* command, const char16_t* data) {
  const std::string name = FromUtf16(command);
  const std::string text = FromUtf16(data);
  const bool accepted = name == "VEQ_START" || name == "VEQ_STOP" || gStarted;
  Record({{"call", "VEQ_IPCCommand"},
          {"command", name},
          {"data", text},
          {"dropped", !accepted},
          {"thread", gettid() == getpid() ? "main" : "other"}});
  if (name == "VEQ_START") {
    Start();
  } else if (name == "VEQ_STOP") {
    JoinBurst();
    gStarted = false;
  } else if (accepted) {
    HandleCommand(name, text);
  }
}

#ifndef VEQ_FAKE_CORE_WITHOUT_CALLBACK
void VEQ_SetIPCCallback(TVEQIPCCallback callback, std::intptr_t context) {
  Record({{"call", "VEQ_SetIPCCallback"}, {"set", callback != nullptr}});
  gContext = context;
  gCallback = callback;
}
#endif

}  // extern "C"
