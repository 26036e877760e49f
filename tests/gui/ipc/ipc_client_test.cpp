/*
 * Drives TVEQIPCClient against a local-socket server on the same thread. The server accepts and
 * reads only while Qt's event loop runs, which the qWaitFor calls see to. Each message travels as
 * a length header followed by that many bytes, in both directions. The client's callbacks record
 * commands, errors and connection changes in fixture members, which the tests compare. A test that
 * wants a connection at once builds the server on path_ before SetActive(true), since activation
 * tries to connect immediately.
 */
#include "gui/ipc/ipc_client.h"

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/records/ipc_records.h"
#include "ipc/ipc_wire.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

struct TReceived {
  std::string Command;
  std::string Data;
};

// A stand-in for the service on the test's own thread: framed messages both ways.
class FakeService {
 public:
  explicit FakeService(const std::string& path) {
    // Must come before listen, which applies the access option when it creates the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    listening_ = server_.listen(QString::fromStdString(path));
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
      // One signal can cover several waiting connections, so all are taken and the latest becomes
      // peer_.
      while (QLocalSocket* peer = server_.nextPendingConnection()) {
        peer_ = peer;
        QObject::connect(peer, &QLocalSocket::readyRead, [this] { Read(); });
      }
    });
  }
  bool Listening() const { return listening_; }
  // The client can already report a connection before newConnection has been handled here, so a
  // test that sends to the client or uses Peer() waits for this first; peer_ is null until then.
  bool AwaitPeer() {
    return QTest::qWaitFor([this] { return peer_ != nullptr; }, 10000);
  }
  void SendRaw(const std::string& bytes) {
    peer_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Hands the bytes to the socket now instead of at the next turn of the event loop, so a
    // partial frame can go out on its own.
    peer_->flush();
  }
  void Send(const std::string& message) { SendRaw(FrameIpcMessage(message)); }
  bool AwaitMessages(std::size_t count) {
    return QTest::qWaitFor([&] { return messages.size() >= count; }, 10000);
  }
  QLocalSocket* Peer() { return peer_; }

  std::vector<std::string> messages;

 private:
  // One read may bring part of a message or several, so bytes gather in buffer_ and the loop takes
  // complete frames off its front. An incomplete frame stays for the next readyRead, and a length
  // of 0 yields an empty message.
  void Read() {
    const QByteArray bytes = peer_->readAll();
    buffer_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    while (buffer_.size() >= kIpcFrameHeaderBytes) {
      unsigned char header[kIpcFrameHeaderBytes];
      std::copy_n(buffer_.begin(), kIpcFrameHeaderBytes, header);
      const std::uint32_t length = ReadIpcFrameLength(header);
      // For {"command":"Init"} the length is 18, so the frame is taken only once the header and 18
      // more bytes are in the buffer.
      if (buffer_.size() < kIpcFrameHeaderBytes + length) return;
      messages.push_back(buffer_.substr(kIpcFrameHeaderBytes, length));
      buffer_.erase(0, kIpcFrameHeaderBytes + length);
    }
  }

  QLocalServer server_;
  bool listening_ = false;
  // Owned by server_, which is the parent of the sockets it hands out.
  QLocalSocket* peer_ = nullptr;
  std::string buffer_;
};

class IpcClientTest : public ::testing::Test {
 protected:
  IpcClientTest() {
    client_.OnCommand = [this](TIpcClientId, const std::string& command, const std::string& data) {
      received_.push_back({command, data});
    };
    client_.OnError = [this](const std::string& message) { errors_.push_back(message); };
    client_.OnConnect = [this] { ++connects_; };
    client_.OnDisconnect = [this] { ++disconnects_; };
  }
  // Members are destroyed in reverse order, so the vectors and counters go before client_.
  // Disconnecting here lets the callbacks run while what they write to still exists.
  ~IpcClientTest() override { client_.SetActive(false); }

  test::TempDir dir_;
  // Members are initialised in this order: the path needs dir_, and client_ needs the path.
  const std::string path_ = dir_.Path() + "VEQCOMM";
  TVEQIPCClient client_{path_};
  std::vector<TReceived> received_;
  std::vector<std::string> errors_;
  int connects_ = 0;
  int disconnects_ = 0;
};

TEST_F(IpcClientTest, WithoutTheServiceActivatingFailsAtOnceAndTheTimerRetries) {
  EXPECT_EQ(client_.ConnectTimeout(), 1000);
  EXPECT_FALSE(client_.ReconnectTimerActive());
  // The failure is reported inside this call, before the event loop runs, and the client stays
  // active with its retry timer running.
  client_.SetActive(true);
  EXPECT_EQ(errors_, std::vector<std::string>{"Failed to connect to server"});
  EXPECT_FALSE(client_.GetIsConnected());
  EXPECT_TRUE(client_.ReconnectTimerActive());
  EXPECT_EQ(client_.ReconnectInterval(), 5000);

  // Once the service is there, the next tick connects.
  FakeService service(path_);
  ASSERT_TRUE(service.Listening());
  // Shortens the wait from 5000 ms to 20 ms, so the retry falls well inside the 10000 ms limit
  // below.
  client_.SetReconnectInterval(20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client_.GetIsConnected(); }, 10000));
  EXPECT_EQ(connects_, 1);
  EXPECT_TRUE(service.AwaitPeer());
}

TEST_F(IpcClientTest, ReconnectIntervalKeepsItsValueForZeroOrLess) {
  for (const int interval : {0, -5}) {
    SCOPED_TRACE(interval);
    client_.SetReconnectInterval(interval);
    EXPECT_EQ(client_.ReconnectInterval(), 5000);
  }
  client_.SetReconnectInterval(250);
  EXPECT_EQ(client_.ReconnectInterval(), 250);
}

TEST_F(IpcClientTest, ASendWhileDisconnectedTriesOnceThenDrops) {
  client_.SendCommand("Init");
  EXPECT_TRUE(errors_.empty()) << "inactive: dropped silently";
  client_.SetActive(true);
  // Drops the error from the activation, so that only those raised by the send are compared.
  errors_.clear();
  client_.SendCommand("Init");
  EXPECT_EQ(errors_, (std::vector<std::string>{"KeepAlive: Failed to reconnect",
                                               "Cannot send message: not connected to server"}));
  client_.WaitForResponses(60000);  // returns at once when not connected
}

TEST_F(IpcClientTest, SendsFramedCommandsAndTypedRecords) {
  FakeService service(path_);
  ASSERT_TRUE(service.Listening());
  client_.SetActive(true);
  ASSERT_TRUE(client_.GetIsConnected());
  EXPECT_EQ(connects_, 1);
  client_.SendCommand("Init");
  client_.SendCommand("SetSetting",
                      R"({"category":"App","name":"DarkTheme","type":2,"value":true})");
  client_.SendTypedCommand("SetLogging", TSetLogging::Create(true));
  client_.SendTypedCommand("AddFilteredApps", TAddFilteredApps::Create({}));
  ASSERT_TRUE(service.AwaitMessages(4));
  EXPECT_EQ(service.messages[0], R"({"command":"Init"})");
  // Compared as parsed JSON, so key order does not matter here; the other three messages are
  // compared as exact text.
  EXPECT_EQ(
      nlohmann::json::parse(service.messages[1]),
      nlohmann::json::parse(R"({"command":"SetSetting","settings":)"
                            R"({"category":"App","name":"DarkTheme","type":2,"value":true}})"));
  EXPECT_EQ(service.messages[2], R"({"command":"SetLogging","settings":{"enabled":true}})");
  EXPECT_EQ(service.messages[3], R"({"command":"AddFilteredApps","settings":{"apps":[]}})");
}

TEST_F(IpcClientTest, ASendFromAnotherThreadIsWrittenOnTheMainThread) {
  FakeService service(path_);
  client_.SetActive(true);
  // The main thread is blocked in join, so SendCommand must queue the work and return; if it
  // waited for the main thread, both would hang. The write happens once AwaitMessages runs the
  // event loop.
  std::thread([this] { client_.SendCommand("FromWorker"); }).join();
  ASSERT_TRUE(service.AwaitMessages(1));
  EXPECT_EQ(service.messages[0], R"({"command":"FromWorker"})");
}

TEST_F(IpcClientTest, ReceivedMessagesBecomeCommands) {
  FakeService service(path_);
  client_.SetActive(true);
  ASSERT_TRUE(service.AwaitPeer());
  // Settings that arrive as a JSON string are passed on as the string's content, and an object is
  // passed on as compact JSON text. Missing and null settings both give empty data.
  service.Send(R"({"command":"StateSetTo","settings":"{\"enabled\":true}"})");
  service.Send(R"({"command":"InitAcc"})");
  service.Send(R"({"command":"InitAcc","settings":null})");
  service.Send(R"({"command":"Raw","settings":{"a":[1,"\u00e9"]}})");
  // None of the next four bodies becomes a command, and together they add exactly one error.
  service.Send(R"([1,2])");
  service.Send(R"("text")");
  service.Send("");
  service.Send("not json");
  // One message in two pieces.
  const std::string frame = FrameIpcMessage(R"({"command":"Split"})");
  // Three bytes cannot complete the frame, so the wait below sees only the four earlier commands;
  // the fifth may appear only after the rest is sent.
  service.SendRaw(frame.substr(0, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received_.size() >= 4; }, 10000));
  service.SendRaw(frame.substr(3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received_.size() >= 5; }, 10000));

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"StateSetTo", R"({"enabled":true})"}, {"InitAcc", ""}, {"InitAcc", ""},
      {"Raw", R"({"a":[1,"\u00e9"]})"},      {"Split", ""},
  };
  ASSERT_EQ(received_.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(received_[i].Command, expected[i].first);
    EXPECT_EQ(received_[i].Data, expected[i].second);
  }
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0].starts_with("Error processing message: ")) << errors_[0];
}

TEST_F(IpcClientTest, AnOversizedFrameDropsTheConnection) {
  FakeService service(path_);
  client_.SetActive(true);
  ASSERT_TRUE(service.AwaitPeer());
  // Only a length is sent and no body, so the client must refuse it from the header instead of
  // waiting for the bytes.
  service.SendRaw(std::string("\x7f\xff\xff\xff", 4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !client_.GetIsConnected(); }, 10000));
  EXPECT_EQ(errors_, std::vector<std::string>{"Error processing message: message too long"});
  EXPECT_TRUE(received_.empty());
}

TEST_F(IpcClientTest, ABrokenConnectionIsReportedAndRepairedByTheNextSend) {
  auto service = std::make_unique<FakeService>(path_);
  client_.SetActive(true);
  ASSERT_TRUE(service->AwaitPeer());
  // Drops this connection but leaves the server listening, so the next send has something to
  // reconnect to.
  service->Peer()->abort();
  ASSERT_TRUE(QTest::qWaitFor([&] { return disconnects_ == 1; }, 10000));
  EXPECT_FALSE(client_.GetIsConnected());
  // No event loop runs between this call and the checks, so the reconnect must finish inside
  // SendCommand.
  client_.SendCommand("Init");
  EXPECT_TRUE(client_.GetIsConnected());
  EXPECT_EQ(connects_, 2);
  ASSERT_TRUE(service->AwaitMessages(1));
  EXPECT_EQ(service->messages[0], R"({"command":"Init"})");
}

TEST_F(IpcClientTest, DeactivatingStopsTheTimerAndDisconnects) {
  FakeService service(path_);
  client_.SetActive(true);
  ASSERT_TRUE(service.AwaitPeer());
  client_.SendCommand("Last");
  client_.SetActive(false);
  EXPECT_FALSE(client_.ReconnectTimerActive());
  EXPECT_FALSE(client_.GetIsConnected());
  EXPECT_EQ(disconnects_, 1);
  ASSERT_TRUE(service.AwaitMessages(1)) << "what was queued is written first";
  EXPECT_EQ(service.messages[0], R"({"command":"Last"})");
  // A second deactivation changes nothing, so it must not report another disconnect.
  client_.SetActive(false);
  EXPECT_EQ(disconnects_, 1);
}

}  // namespace
}  // namespace veq
