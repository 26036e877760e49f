// veq_corehost LIBRARY: loads the core library as the service program does, prints every
// callback message as a JSON line {"command","data"}, and sends each line of its input as a
// command ("COMMAND" or "COMMAND<tab>DATA"). Lines of its own: "#threads" prints
// {"threads":N,"names":[...]}, the process's thread count and each thread's name; "#wait COMMAND"
// waits (60 s at most) until a message of that command has come; "#install" and "#uninstall" call
// VEQ_Install and VEQ_Uninstall. At the end of the input it switches the callback off, unloads the
// library and prints {"unloaded":true}.

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/veq_exports.h"
#include "foundation/text/text_encoding.h"
#include "tests/support/threads.h"

namespace {

std::mutex gLock;
std::condition_variable gArrived;
std::multiset<std::string> gSeen;  // commands of the messages so far

std::string FromCore(const char16_t* text) {
  return veq::Utf16ToUtf8(text != nullptr ? std::u16string_view(text) : std::u16string_view())
      .value_or("<invalid UTF-16>");
}

void Print(const nlohmann::json& line) { std::cout << line.dump() << std::endl; }

void Callback(std::intptr_t, const char16_t* command, const char16_t* data) {
  const std::string name = FromCore(command);
  std::lock_guard guard(gLock);
  Print({{"command", name}, {"data", FromCore(data)}});
  gSeen.insert(name);
  gArrived.notify_all();
}

nlohmann::json ThreadReport() {
  const std::vector<std::string> names = veq::test::ThreadNames();
  return {{"threads", names.size()}, {"names", names}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: veq_corehost LIBRARY\n";
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::cerr << dlerror() << "\n";
    return 1;
  }
  const auto setCallback =
      reinterpret_cast<veq::TVEQSetIPCCallbackProc>(dlsym(library, "VEQ_SetIPCCallback"));
  const auto command = reinterpret_cast<veq::TVEQIPCCommandProc>(dlsym(library, "VEQ_IPCCommand"));
  const auto install = reinterpret_cast<veq::TVEQInstallProc>(dlsym(library, "VEQ_Install"));
  const auto uninstall = reinterpret_cast<veq::TVEQInstallProc>(dlsym(library, "VEQ_Uninstall"));
  if (setCallback == nullptr || command == nullptr || install == nullptr || uninstall == nullptr) {
    std::cerr << "missing exports\n";
    return 1;
  }
  setCallback(Callback, 7);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "#threads") {
      std::lock_guard guard(gLock);
      Print(ThreadReport());
      continue;
    }
    if (line == "#install" || line == "#uninstall") {
      (line == "#install" ? install : uninstall)();
      continue;
    }
    if (line.rfind("#wait ", 0) == 0) {
      const std::string awaited = line.substr(6);
      std::unique_lock guard(gLock);
      gArrived.wait_for(guard, std::chrono::seconds(60), [&] { return gSeen.count(awaited) > 0; });
      continue;
    }
    const std::size_t tab = line.find('\t');
    const std::u16string name = veq::Utf8ToUtf16(line.substr(0, tab));
    const std::u16string data =
        veq::Utf8ToUtf16(tab == std::string::npos ? std::string() : line.substr(tab + 1));
    command(name.c_str(), data.c_str());
  }

  setCallback(nullptr, 0);
  if (dlclose(library) != 0) {
    std::cerr << dlerror() << "\n";
    return 1;
  }
  Print({{"unloaded", true}});
  return 0;
}
