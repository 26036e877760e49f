#pragma once
// The service's hold on the core: loads the library, binds its IPC exports, serves the pipe and
// relays between them. Its worker thread registers the callback, runs "VEQ_START", waits to be
// told to end and then runs "VEQ_STOP" and clears the callback. Client commands enter the core
// on the loop thread, one at a time; core messages from any core thread go to every client. A
// failed core start ("EngineError") is also told to every client that connects later.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/veq_exports.h"
#include "ipc/ipc_server.h"
#include "service/dynamic_library.h"

namespace veq {

class TVEQMainThread {
 public:
  // Loads the core at `corePath`, binds the exports and activates the pipe server on `loop`.
  // Raises CustomVeqException with the reason; nothing is left loaded then.
  TVEQMainThread(boost::asio::io_context& loop, const std::string& corePath,
                 const std::string& pipePath, ILogPtr log);
  // Ends the worker ("VEQ_STOP", callback cleared), waits for callbacks still running, frees
  // the pipe server and unloads the core. Call on the loop thread with the loop stopped.
  ~TVEQMainThread();
  TVEQMainThread(const TVEQMainThread&) = delete;
  TVEQMainThread& operator=(const TVEQMainThread&) = delete;

  // Starts the worker thread.
  void Start();

  // Called on the loop thread after "QuitForce" went to the core.
  std::function<void()> OnQuitForce;

 private:
  static void CoreCallback(std::intptr_t context, const char16_t* command, const char16_t* data);
  void Execute();
  void HandleClientConnect(TIpcClientId clientId);
  void HandleCommand(TIpcClientId clientId, const std::string& command, const std::string& data);

  TDynamicLibrary FLibrary;
  TVEQIPCCommandProc VEQ_IPCCommand = nullptr;
  TVEQSetIPCCallbackProc VEQ_SetIPCCallback = nullptr;
  std::unique_ptr<TVEQIPCServer> VEQIPCServer;

  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FTerminated = false;

  // Core threads may still be inside the callback when it is cleared: each call counts itself,
  // and the host waits for none before it frees the server and unloads the library.
  std::atomic<int> FInFlight{0};
  std::atomic<bool> FClosed{false};

  std::mutex FEngineErrorLock;
  std::optional<std::string> FEngineError;  // the text of the core's "EngineError", once it came
};

}  // namespace veq
