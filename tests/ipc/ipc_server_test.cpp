#include "ipc/ipc_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ipc/ipc_wire.h"
#include "tests/support/pipe_test_client.h"
#include "tests/support/recording_log.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using test::PipeTestClient;

struct TReceived {
  TIpcClientId Client;
  std::string Command;
  std::string Data;
};

// One server on a loop thread; the events it raised are kept for the test.
class IpcServerTest : public ::testing::Test {
 protected:
  void TearDown() override { StopLoop(); }

  TVEQIPCServer& Serve(
      TPeerPolicy policy = [](const TPeerCredentials&) { return true; }, ILogPtr log = nullptr) {
    server_ = std::make_unique<TVEQIPCServer>(loop_, path_, std::move(policy), std::move(log));
    server_->OnClientConnect = [this](TIpcClientId id) {
      Note([&] { connected_.push_back(id); });
      server_->SendToClient("InitAcc", id);
    };
    server_->OnClientDisconnect = [this](TIpcClientId id) {
      Note([&] { disconnected_.push_back(id); });
    };
    server_->OnCommand = [this](TIpcClientId id, const std::string& command,
                                const std::string& data) {
      Note([&] { received_.push_back({id, command, data}); });
    };
    server_->OnError = [this](const std::string& error) {
      Note([&] { errors_.push_back(error); });
    };
    server_->SetActive(true);
    thread_ = std::thread([this] { loop_.run(); });
    return *server_;
  }

  void StopLoop() {
    work_.reset();
    loop_.stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();  // freed on the loop's thread, the loop standing still
  }

  // A connected client that has its greeting.
  std::unique_ptr<PipeTestClient> Connect() {
    auto client = std::make_unique<PipeTestClient>(path_);
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(client->Receive(), R"({"command":"InitAcc"})");
    return client;
  }

  // The commands received up to the sentinel, which the client sends after its messages.
  std::vector<TReceived> UpToSentinel(PipeTestClient& client) {
    EXPECT_TRUE(client.Send(R"({"command":"Sentinel"})"));
    std::unique_lock lock(lock_);
    const bool arrived = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      return !received_.empty() && received_.back().Command == "Sentinel";
    });
    EXPECT_TRUE(arrived);
    std::vector<TReceived> before(received_.begin(), received_.end() - (arrived ? 1 : 0));
    received_.clear();
    return before;
  }

  template <typename Pred>
  bool Await(Pred pred) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(60), pred);
  }

  template <typename F>
  void Note(F change) {
    {
      std::lock_guard guard(lock_);
      change();
    }
    changed_.notify_all();
  }

  test::TempDir dir_;
  const std::string path_ = dir_.Path() + "VEQCOMM";
  boost::asio::io_context loop_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
      loop_.get_executor()};
  std::unique_ptr<TVEQIPCServer> server_;
  std::thread thread_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<TIpcClientId> connected_, disconnected_;
  std::vector<TReceived> received_;
  std::vector<std::string> errors_;
};

TEST_F(IpcServerTest, MessagesReachTheHandlerAsTheServerRewritesThem) {
  const struct {
    const char* name;
    std::string frame;
    std::optional<std::pair<std::string, std::string>> expected;
  } rows[] = {
      {"payload",
       FrameIpcMessage(R"({"command":"SetLogging","settings":{"enabled":true}})"),
       {{"SetLogging", R"({"enabled":true})"}}},
      {"slash in a key",
       FrameIpcMessage(R"({"command":"X","settings":{"a/b":"c"}})"),
       {{"X", R"({"a\/b":"c"})"}}},
      {"null settings", FrameIpcMessage(R"({"command":"Init","settings":null})"), {{"Init", ""}}},
      {"no settings", FrameIpcMessage(R"({"command":"Init"})"), {{"Init", ""}}},
      {"no command", FrameIpcMessage(R"({"settings":{"x":1}})"), {{"", R"({"x":1})"}}},
      {"hash key order",
       FrameIpcMessage(R"({"settings":{"category":1,"visible":true},"command":"S"})"),
       {{"S", R"({"visible":true,"category":1})"}}},
      {"non-ASCII",
       FrameIpcMessage("{\"command\":\"Say\",\"settings\":\"\xC3\xA9\xE2\x82\xAC\"}"),
       {{"Say", R"("\u00e9\u20ac")"}}},
      {"array", FrameIpcMessage("[1,2]"), std::nullopt},
      {"bare string", FrameIpcMessage(R"("Init")"), std::nullopt},
      {"no JSON", FrameIpcMessage(R"({"command":)"), std::nullopt},
      {"invalid UTF-8", FrameIpcMessage("{\"command\":\"\xFF\"}"), std::nullopt},
      {"empty message", FrameIpcMessage(""), std::nullopt},
  };
  Serve();
  auto client = Connect();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(client->SendRaw(row.frame));
    const std::vector<TReceived> got = UpToSentinel(*client);
    if (!row.expected) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Client, 1u);
    EXPECT_EQ(got[0].Command, row.expected->first);
    EXPECT_EQ(got[0].Data, row.expected->second);
  }
  std::lock_guard guard(lock_);
  ASSERT_EQ(errors_.size(), 2u);  // the text that is no JSON, the invalid UTF-8
  EXPECT_EQ(errors_[0].rfind("Error processing message: ", 0), 0u);
}

TEST_F(IpcServerTest, ClientsAreNumberedFromOneAndGreetedAlone) {
  Serve();
  auto first = Connect();
  auto second = Connect();
  std::lock_guard guard(lock_);
  EXPECT_EQ(connected_, (std::vector<TIpcClientId>{1, 2}));
}

TEST_F(IpcServerTest, CoreMessagesFromAnyThreadReachEveryClient) {
  Serve();
  auto first = Connect();
  auto second = Connect();
  std::thread sender([this] {
    nlohmann::ordered_json message;
    message["command"] = "Hello";
    message["settings"] = "\xC3\xA9\xE2\x82\xAC";
    server_->SendJson(message, 0);
    server_->Broadcast("Empty", "");
    server_->Broadcast("Record", R"({"a/b":1})");
    server_->Broadcast("Broken", "{");
  });
  sender.join();
  for (PipeTestClient* client : {first.get(), second.get()}) {
    EXPECT_EQ(client->Receive(), R"({"command":"Hello","settings":"\u00e9\u20ac"})");
    EXPECT_EQ(client->Receive(), R"({"command":"Empty"})");
    EXPECT_EQ(client->Receive(), R"({"command":"Record","settings":{"a\/b":1}})");
    EXPECT_EQ(client->Receive(), R"({"command":"Broken"})");
  }
}

TEST_F(IpcServerTest, FramesUpToSixteenMebibytesPassLongerOnesClose) {
  Serve();
  auto client = Connect();
  // Blanks after the object keep the largest message cheap to parse.
  std::string big = R"({"command":"Big"})";
  big.resize(kMaxIpcMessageBytes, ' ');
  ASSERT_TRUE(client->Send(big));
  const std::vector<TReceived> got = UpToSentinel(*client);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Command, "Big");

  std::string header;
  const std::uint32_t tooLong = kMaxIpcMessageBytes + 1;
  for (int shift = 24; shift >= 0; shift -= 8)
    header.push_back(static_cast<char>(tooLong >> shift));
  ASSERT_TRUE(client->SendRaw(header));
  EXPECT_TRUE(client->AwaitClose());
  EXPECT_TRUE(Await([&] { return disconnected_.size() == 1; }));
}

TEST_F(IpcServerTest, AClientThatFallsBehindIsDropped) {
  Serve();
  auto slow = Connect();
  nlohmann::ordered_json chunk;
  chunk["command"] = "Chunk";
  chunk["settings"] = std::string(12u << 20, 'x');
  for (int i = 0; i < 3; ++i) server_->SendJson(chunk, 0);  // 36 MiB for a client that never reads
  EXPECT_TRUE(Await([&] { return disconnected_.size() == 1; }));
  EXPECT_TRUE(slow->AwaitClose());
}

TEST_F(IpcServerTest, ARefusedPeerIsClosedBeforeAnyCommandAndLogged) {
  auto log = std::make_shared<test::RecordingLog>();
  Serve([](const TPeerCredentials& peer) { return peer.Uid != 0 && peer.Uid != geteuid(); }, log);
  PipeTestClient client(path_);
  ASSERT_TRUE(client.Connected());
  client.Send(R"({"command":"Init"})");
  EXPECT_TRUE(client.AwaitClose());
  ASSERT_EQ(log->Lines().size(), 1u);
  EXPECT_EQ(log->Lines()[0], "[IPC] Refused a client: uid=" + std::to_string(geteuid()) +
                                 " pid=" + std::to_string(getpid()));
  std::lock_guard guard(lock_);
  EXPECT_TRUE(connected_.empty());
  EXPECT_TRUE(received_.empty());
}

TEST_F(IpcServerTest, SocketIsForOwnerAndGroupOnly) {
  Serve();
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0660u);
  if (const auto group = ServiceGroupId()) {
    EXPECT_EQ(info.st_gid, *group);
  }
}

TEST_F(IpcServerTest, ASocketLeftBehindIsReplaced) {
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(stale);
  ASSERT_TRUE(std::filesystem::exists(path_));

  EXPECT_TRUE(Serve().GetActive());
  auto client = Connect();
}

TEST_F(IpcServerTest, ASecondServerOnTheNameFailsAndRetriesOnSend) {
  Serve();
  boost::asio::io_context otherLoop;
  TVEQIPCServer second(otherLoop, path_);
  std::vector<std::string> errors;
  second.OnError = [&](const std::string& error) { errors.push_back(error); };
  second.SetActive(true);
  EXPECT_FALSE(second.GetActive());
  ASSERT_EQ(errors, std::vector<std::string>{"Failed to activate server"});

  StopLoop();  // the first server goes away and frees the name
  EXPECT_FALSE(std::filesystem::exists(path_));
  second.SendCommand("Hello");
  otherLoop.poll();
  EXPECT_TRUE(second.GetActive());
  EXPECT_EQ(errors.size(), 1u);

  second.SetActive(false);
  EXPECT_FALSE(std::filesystem::exists(path_));
  second.SendCommand("Dropped");  // inactive: dropped silently
  otherLoop.restart();
  otherLoop.poll();
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace veq
