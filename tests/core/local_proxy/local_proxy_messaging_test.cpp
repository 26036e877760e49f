// The WebSocket requests of the in-page manager and the browser extension: keys, origins, the
// site checks, the limits on a site's changes, the replies, and the "updated" notice after a
// change.

#include "core/local_proxy/local_proxy_messaging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "foundation/files/paths.h"
#include "kit/abi/veqkit.h"
#include "tests/core/local_proxy/test_local_proxy_host.h"
#include "tests/support/full_disk_file_ops.h"

namespace veq {
namespace {

using Json = nlohmann::ordered_json;

// Stands for one connection: what the code under test sends is kept in `sent` in order, and
// `limit` holds the last bound it asked for. Messaging takes the client by reference, and which
// object asked matters when a connection closes, so tests about closing keep their own clients
// instead of using Send.
class RecordingClient final : public ILocalProxyClient {
 public:
  RecordingClient(std::string origin, bool proxied, std::uint32_t user)
      : origin_(std::move(origin)), proxied_(proxied), user_(user) {}
  const std::string& Origin() const override { return origin_; }
  bool Proxied() const override { return proxied_; }
  std::uint32_t User() const override { return user_; }
  void SendText(std::string text) override { sent.push_back(std::move(text)); }
  void RaiseMessageLimit(std::size_t bytes) override { limit = bytes; }
  std::vector<std::string> sent;
  std::size_t limit = 0;  // none raised

 private:
  std::string origin_;
  bool proxied_;
  std::uint32_t user_;
};

// Runs the real TLocalProxyMessaging against a test host, with three things under the test's
// control: who is behind the connection (`proxied_`, `user_`), the time (`now_`) and the moment an
// engine build may finish. Notices can arrive while the test body runs, so what they record is
// guarded by `lock_`.
class LocalProxyMessagingTest : public ::testing::Test {
 protected:
  LocalProxyMessagingTest() {
    // Two origins separated by two spaces, so the list must also be split correctly when there is
    // more than one blank between entries. The first is the default origin of Ext(), the second is
    // checked by the key test.
    host_.Settings().SetValue("App", "ExtensionOrigins",
                              std::string("chrome-extension://abc  moz-extension://def"),
                              TSettingDataType::sdtString);
  }

  // The reply to a request from `origin`; "<none>" when nothing was sent. `limit` receives the
  // message bound the request raised (0: none).
  std::string Send(const std::string& origin, const std::string& text,
                   std::size_t* limit = nullptr) {
    // A new client for each request, so `sent` holds this request's reply alone. It goes away
    // without ConnectionClosed being called, which is why an allowlist question asked through here
    // stays open for later calls.
    RecordingClient client(origin, proxied_, user_);
    messaging_.LocalProxyMessage(client, text);
    if (limit != nullptr) *limit = client.limit;
    if (client.sent.empty()) return "<none>";
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(client.sent.size(), 1u);
    return client.sent.front();
  }
  // Sends a page's request with the right key for `origin`, unless the request brings a key of its
  // own. A refused key is answered with an empty text, which is not JSON and would make the parser
  // throw, so it comes back as a JSON string and a test can compare the result with "". The
  // request is taken by value, so the caller's copy can be sent again.
  Json Gui(Json request, const std::string& origin = "https://www.example.org") {
    request["client"] = "GUI";
    if (!request.contains("key")) request["key"] = host_.GetPageToken(origin);
    const std::string reply = Send(origin, request.dump());
    return reply.empty() || reply == "<none>" ? Json(reply) : Json::parse(reply);
  }
  // Adds no key, unlike Gui(), so a test has to give the installation id itself. The reply is
  // parsed unconditionally: an extension request that got no reply or an empty one would throw
  // here and fail the test.
  Json Ext(Json request, const std::string& origin = "chrome-extension://abc") {
    request["client"] = "EXT";
    return Json::parse(Send(origin, request.dump()));
  }
  // Waits for the notices under way and answers what they broadcast.
  std::vector<std::string> Broadcasts() {
    std::unique_lock guard(lock_);
    // The 30 seconds are an upper bound, not a pause: the wait ends as soon as enough notices are
    // in. With `expectedBroadcasts` at 0 the condition holds at once and the call is a plain
    // snapshot, so a test sets the number first when it needs to wait.
    broadcast_.wait_for(guard, std::chrono::seconds(30),
                        [&] { return broadcasts_.size() >= expectedBroadcasts; });
    return broadcasts_;
  }

  // The engine's builds wait while the test holds them.
  void HoldBuilds() {
    // The build gate below keeps this lock for as long as a build runs, so this call returns only
    // after a build already under way has finished; those that come later stop at the gate.
    std::lock_guard guard(buildLock_);
    buildsHeld_ = true;
  }
  void ReleaseBuilds() {
    std::lock_guard guard(buildLock_);
    buildsHeld_ = false;
    buildGate_.notify_all();
  }
  // Runs even after a failed ASSERT left the test body early. Without it a build could still be
  // waiting at the gate while the fixture's members are destroyed.
  void TearDown() override { ReleaseBuilds(); }

  // Declared before `host_`, whose engine factory uses all three: members are destroyed in reverse
  // order, so the gate outlives the host and a build it may still be running.
  std::mutex buildLock_;
  std::condition_variable buildGate_;
  bool buildsHeld_ = false;
  // The factory the host builds engines with. It waits at the gate and then makes a real engine;
  // the guard lives until the engine is returned, so builds also run one after another.
  test::TestLocalProxyHost host_{[this](const IRuleStoragePtr& storage) {
    std::unique_lock guard(buildLock_);
    buildGate_.wait(guard, [this] { return !buildsHeld_; });
    return CreateEngine(storage);
  }};
  bool proxied_ = true;  // the clients' connections came through the interception layer
  // The user of the program behind them: the test's own, who may change settings.
  std::uint32_t user_ = static_cast<std::uint32_t>(::geteuid());
  // The clock messaging reads through its last argument. It moves only when a test adds to it, so
  // lifetimes and the one-minute limit are checked to the second without sleeping.
  std::chrono::steady_clock::time_point now_{};
  // How many notices Broadcasts() waits for; 0 means it does not wait.
  std::size_t expectedBroadcasts = 0;
  std::mutex lock_;
  std::condition_variable broadcast_;
  std::vector<std::string> broadcasts_;
  std::vector<int> rulesAtBroadcast_;  // the engine's rules as each notice went out
  // Declared last and so destroyed first, while the host, the lock and the lists its callbacks use
  // still exist.
  TLocalProxyMessaging messaging_{
      host_,
      [this](const std::string& text) {
        // The text and the rule count are stored under one lock, so the entries at the same index
        // of both lists belong to the same notice, and a waiting Broadcasts() never sees one
        // without the other.
        std::lock_guard guard(lock_);
        broadcasts_.push_back(text);
        rulesAtBroadcast_.push_back(host_.core.Engine().GetRulesCount());
        broadcast_.notify_all();
      },
      [this] { return now_; }};
};

TEST_F(LocalProxyMessagingTest, WhatGetsNoReply) {
  // Silence here differs from the empty text that a wrong key gets. The client name is compared
  // exactly, so "gui" is unknown, and the bytes C3 28 are not valid UTF-8 (C3 needs a continuation
  // byte after it), so that message fails as a whole although it names a known client.
  for (const char* text : {"[1,2]", "\"GUI\"", "{\"client\":\"gui\"}", "{\"client\":\"X\"}",
                           "{\"client\":\"GUI\",\"key\":\"\xC3\x28\"}", "not json", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Send("https://example.org", text), "<none>");
  }
}

TEST_F(LocalProxyMessagingTest, GuiKeyAndOriginMustBeThePagesOwn) {
  const std::string token = host_.GetPageToken("https://www.example.org/a/page.html");
  struct Row {
    std::string origin;
    std::string key;
    bool answered;
  } rows[] = {
      {"https://www.example.org", token, true},
      {"HTTP://www.example.org:8080", token, true},
      {"https://www.example.org", "wrong", false},
      {"https://www.example.org", "", false},
      // Another host's token, or this host's with another host's Origin: even the same site's.
      {"https://www.example.org", host_.GetPageToken("https://other.org"), false},
      {"https://www.example.org", host_.GetPageToken("https://example.org"), false},
      {"https://example.org", token, false},
      {"https://other.org", token, false},
      {"https://sub.example.org", token, false},
      {"https://www.example.org.other.org", token, false},
      {"chrome-extension://abc", host_.GetPageToken("chrome-extension://abc"), false},
      {"null", host_.GetPageToken("null"), false},
      {"", host_.GetPageToken(""), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.origin + " " + row.key);
    // Names no domain, so even an accepted key gets "result":false. The row's `answered` is about
    // whether the page gets a JSON reply at all, not about whether the request succeeds.
    Json request = {{"type", "counter"}, {"action", "get"}, {"requestId", "7"}};
    request["key"] = row.key;
    request["client"] = "GUI";
    std::size_t limit = 0;
    const std::string reply = Send(row.origin, request.dump(), &limit);
    if (row.answered) {
      // Compared as text and not as parsed JSON, so the order of the fields and the echoed key and
      // request id are fixed too.
      EXPECT_EQ(reply, R"({"action":"get","client":"GUI","key":")" + token +
                           R"(","requestId":"7","type":"counter","result":false})");
      EXPECT_EQ(limit, kPageMessageLimit) << "the page showed its key";
    } else {
      EXPECT_EQ(reply, "");  // an empty text message
      // The larger message bound must be earned with the key: a refused page leaves the
      // connection's limit untouched.
      EXPECT_EQ(limit, 0u);
    }
  }
  // The installation id is no key of a page.
  EXPECT_EQ(Gui({{"type", "counter"}, {"action", "get"}, {"key", host_.installationId}}), "");
}

TEST_F(LocalProxyMessagingTest, GuiChangesOnlyItsOwnSite) {
  struct Row {
    const char* name;
    Json request;
    bool result;
  } rows[] = {
      {"rule of the site",
       {{"type", "rules"}, {"action", "add"}, {"rule", "example.org##.ad"}},
       true},
      {"rule of the www host",
       {{"type", "rules"}, {"action", "add"}, {"rule", "www.Example.org##div > p"}},
       true},
      // As the element picker offers them.
      {"rule with an attribute",
       {{"type", "rules"},
        {"action", "add"},
        {"rule", R"(example.org##div[data-slot="top \"a\""])"}},
       true},
      {"rule under an id",
       {{"type", "rules"}, {"action", "add"}, {"rule", "example.org###main .promo.box"}},
       true},
      {"rule of another site",
       {{"type", "rules"}, {"action", "add"}, {"rule", "other.org##.ad"}},
       false},
      {"rule of two sites",
       {{"type", "rules"}, {"action", "add"}, {"rule", "example.org,other.org##.ad"}},
       false},
      {"generic rule", {{"type", "rules"}, {"action", "add"}, {"rule", "##.ad"}}, false},
      {"line break",
       {{"type", "rules"}, {"action", "add"}, {"rule", "example.org##.ad\n##body"}},
       false},
      {"carriage return",
       {{"type", "rules"}, {"action", "add"}, {"rule", "example.org##.ad\r||ads.org^"}},
       false},
      {"tab", {{"type", "rules"}, {"action", "add"}, {"rule", "example.org##.a\tb"}}, false},
      {"script rule",
       {{"type", "rules"}, {"action", "add"}, {"rule", "example.org#%#alert(1)"}},
       false},
      {"extended css",
       {{"type", "rules"}, {"action", "add"}, {"rule", "example.org#?#div:has(.ad)"}},
       false},
      {"exception", {{"type", "rules"}, {"action", "add"}, {"rule", "example.org#@#.ad"}}, false},
      {"network rule", {{"type", "rules"}, {"action", "add"}, {"rule", "||example.org^"}}, false},
      {"bad selector", {{"type", "rules"}, {"action", "add"}, {"rule", "example.org##{x}"}}, false},
      {"rules remove",
       {{"type", "rules"}, {"action", "remove"}, {"rule", "example.org##.ad"}},
       false},
      {"allowlist other site",
       {{"type", "whitelist"}, {"action", "add"}, {"domain", "other.org"}},
       false},
      {"allowlist empty", {{"type", "whitelist"}, {"action", "add"}, {"domain", ""}}, false},
      {"counter other site",
       {{"type", "counter"}, {"action", "get"}, {"domain", "other.org"}},
       false},
      {"unknown type", {{"type", "settings"}, {"action", "get"}}, false},
      // A setting of the whole system, whichever page asks.
      {"auto-hide on", {{"type", "auto_hide"}, {"action", "add"}}, false},
      {"auto-hide off", {{"type", "auto_hide"}, {"action", "remove"}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Json reply = Gui(row.request);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["result"], row.result);
  }
  // Four rows are accepted, yet one notice is expected: rules that arrive close together are
  // gathered, written at once and announced once.
  expectedBroadcasts = 1;
  EXPECT_EQ(Broadcasts(), std::vector<std::string>{R"({"action":"updated"})"});
  EXPECT_EQ(host_.UserRules().GetItems(),
            (std::vector<std::string>{"example.org##.ad", "www.Example.org##div > p",
                                      R"(example.org##div[data-slot="top \"a\""])",
                                      "example.org###main .promo.box"}));
  EXPECT_TRUE(host_.Whitelist().GetItems().empty());
  EXPECT_EQ(host_.Settings().GetSyncVersion(), 2) << "one step for the rules written together";
  // Still on after both auto-hide rows. Since "add" and "remove" were both sent, a single check of
  // the value can tell that the later one, the removal, had no effect.
  EXPECT_TRUE(host_.Settings().GetOrvaneManagerAutoHide());
}

// A page speaks for its exact host, or for the part of it its owner holds, never for a public
// suffix: with "www." taken off, a page on "www.<suffix>" would hide elements on, or lift the
// allowlist entry of, every site under it.
TEST_F(LocalProxyMessagingTest, APageSpeaksForItsHostAndNeverForAPublicSuffix) {
  const struct {
    const char* origin;
    const char* domain;
    bool allowed;
  } cases[] = {
      {"https://www.test", "test", false},
      {"https://www.test", "www.test", true},
      {"https://www.co.uk", "co.uk", false},
      {"https://www.co.uk", "www.co.uk", true},
      {"https://www.github.io", "github.io", false},  // a name of the private section
      {"https://www.github.io", "www.github.io", true},
      {"https://shop.github.io", "github.io", false},
      {"https://www.shop.github.io", "shop.github.io", true},
      // Under a wildcard rule ("*.bd") each name is a suffix; an exception's name is not.
      {"https://evil.com.bd", "com.bd", false},
      {"https://evil.com.bd", "evil.com.bd", true},
      {"https://www.evil.com.bd", "evil.com.bd", true},
      {"https://www.city.kawasaki.jp", "city.kawasaki.jp", true},
      {"https://a.b.kawasaki.jp", "b.kawasaki.jp", false},
      {"https://www.example.org", "example.org", true},
      {"https://a.b.example.org", "b.example.org", false},
      {"https://www.example.org", "org", false},
      {"http://192.0.2.7", "192.0.2.7", true},
      {"http://192.0.2.7", "2.7", false},
  };
  // Each pair is tried twice, as a hiding rule and as an allowlist removal, so both requests must
  // apply the same host check. Removing a domain that is not listed still counts as a success, so
  // nothing has to be listed first. The clock stands still, but no site comes near ten changes:
  // evil.com.bd, allowed in two rows, has at most four.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " for " + c.domain);
    const Json added = Gui(
        {{"type", "rules"}, {"action", "add"}, {"rule", std::string(c.domain) + "##.x"}}, c.origin);
    ASSERT_TRUE(added.is_object());
    EXPECT_EQ(added["result"], c.allowed);
    const Json removed =
        Gui({{"type", "whitelist"}, {"action", "remove"}, {"domain", c.domain}}, c.origin);
    EXPECT_EQ(removed["result"], c.allowed);
  }
}

TEST_F(LocalProxyMessagingTest, APageIsAllowlistedOnlyOnTheUsersYes) {
  const Json add = {{"type", "whitelist"}, {"action", "add"}, {"domain", "example.org"}};
  const Json asked = Gui(add);
  // The pair of fields matters: a false result with "confirm" true tells the page that the user
  // has been asked, while a false result without it is a refusal.
  EXPECT_EQ(asked["result"], false);
  EXPECT_EQ(asked["confirm"], true);
  // The repeated request joins the open question and gets the same reply, but the programs are not
  // told again: the list checked next still has one entry.
  EXPECT_EQ(Gui(add)["confirm"], true) << "asked once while the question is open";
  EXPECT_EQ(host_.Asked(),
            std::vector<std::string>{R"(ConfirmAllowlist {"id":1,"domain":"example.org"})"});
  EXPECT_TRUE(host_.Whitelist().GetItems().empty()) << "nothing before the answer";
  EXPECT_FALSE(messaging_.AnswerAllowlistQuestion(2, true)) << "never asked";

  expectedBroadcasts = 1;
  EXPECT_TRUE(messaging_.AnswerAllowlistQuestion(1, true));
  EXPECT_EQ(host_.Whitelist().GetItems(), std::vector<std::string>{"example.org"});
  EXPECT_FALSE(messaging_.AnswerAllowlistQuestion(1, true)) << "answered once";
  EXPECT_EQ(Broadcasts(), std::vector<std::string>{R"({"action":"updated"})"});

  // Removing, which blocks again, needs nobody's yes; what is not listed is not deleted.
  EXPECT_EQ(Gui({{"type", "whitelist"}, {"action", "remove"}, {"domain", "example.org"}})["result"],
            true);
  EXPECT_TRUE(host_.Whitelist().GetItems().empty());
  host_.Whitelist().Add("www.example.org");
  EXPECT_EQ(Gui({{"type", "whitelist"}, {"action", "remove"}, {"domain", "example.org"}})["result"],
            true);
  EXPECT_EQ(host_.Whitelist().GetItems(), std::vector<std::string>{"www.example.org"});
}

TEST_F(LocalProxyMessagingTest, AllowlistQuestionsThatEndWithoutAYes) {
  // Each site is asked for from its own origin, since a page may only speak for its own host. A
  // reply without "confirm" gives false: indexing the temporary object adds a null there, and null
  // does not equal true.
  const auto ask = [&](const std::string& site) {
    return Gui({{"type", "whitelist"}, {"action", "add"}, {"domain", site}},
               "https://" + site)["confirm"] == true;
  };
  EXPECT_TRUE(ask("no.org"));
  EXPECT_TRUE(messaging_.AnswerAllowlistQuestion(1, false));
  EXPECT_FALSE(ask("no.org")) << "a refused site does not ask again at once";
  EXPECT_TRUE(ask("late.org"));
  // An age of exactly the lifetime already counts as expired, so no extra second is added.
  now_ += kAllowlistQuestionLifetime;
  EXPECT_FALSE(messaging_.AnswerAllowlistQuestion(2, true)) << "expired";
  // A bounded number wait at once; an expired one makes room.
  for (std::size_t i = 0; i < kOpenAllowlistQuestions; ++i) {
    EXPECT_TRUE(ask("site" + std::to_string(i) + ".org"));
  }
  // All places are taken by the loop above. The expired question of late.org does not hold one, or
  // the last request of the loop would have failed already.
  EXPECT_FALSE(ask("one-more.org"));
  // This step ends the refusal of no.org and also outlasts the site questions, so their places are
  // free when no.org asks again.
  now_ += kAllowlistRefusalLifetime;
  EXPECT_TRUE(ask("no.org")) << "asked again after a while";
  host_.core.guiOnline = false;
  now_ += kAllowlistQuestionLifetime;
  // With no desktop program online nobody could answer, so no question is opened and the page gets
  // a plain refusal.
  EXPECT_FALSE(ask("nobody-to-ask.org"));
  EXPECT_TRUE(host_.Whitelist().GetItems().empty());
  const std::vector<std::string> told = host_.Asked();
  const auto count = [&](const std::string& command) {
    return std::count_if(told.begin(), told.end(), [&](const std::string& entry) {
      // The space after the command keeps a name from matching a longer one that begins with it.
      return entry.starts_with(command + " ");
    });
  };
  // Questions were sent for no.org, for late.org and for no.org again, which makes three, plus one
  // for each site of the loop. Neither one-more.org nor nobody-to-ask.org produced one.
  EXPECT_EQ(count("ConfirmAllowlist"), 3 + kOpenAllowlistQuestions);
  // The refusal, the late answer, and the site questions that expired as no.org asked again.
  EXPECT_EQ(count("AllowlistQuestionClosed"), 2 + kOpenAllowlistQuestions);
}

// Every desktop program got the question; the first answer settles it and all of them are told
// it closed, so the others close their boxes. Another answer to it changes nothing.
TEST_F(LocalProxyMessagingTest, TheFirstAnswerClosesTheQuestionEverywhere) {
  const auto ask = [&](const std::string& site) {
    return Gui({{"type", "whitelist"}, {"action", "add"}, {"domain", site}},
               "https://" + site)["confirm"] == true;
  };
  const struct {
    bool first;
    // The answer that comes second is always the opposite of the first, so if it were applied it
    // would show: a late yes would list no.org.
    bool late;
  } cases[] = {{true, false}, {false, true}};
  std::uint64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string site = c.first ? "yes.org" : "no.org";
    // `id` counts along with messaging, which numbers questions from 1: yes.org gets 1 and no.org
    // gets 2. A request refused without a question uses up no number, so slow.org further down is
    // 3.
    const std::string closed = R"(AllowlistQuestionClosed {"id":)" + std::to_string(++id) +
                               R"(,"domain":")" + site + "\"}";
    ASSERT_TRUE(ask(site));
    // Taken after the question was sent, so the entries past this point come from the two answers
    // alone. There must be one, since the second answer may not announce the closing again.
    const std::size_t before = host_.Asked().size();
    EXPECT_TRUE(messaging_.AnswerAllowlistQuestion(id, c.first));
    EXPECT_FALSE(messaging_.AnswerAllowlistQuestion(id, c.late)) << "settled already";
    const std::vector<std::string> told = host_.Asked();
    EXPECT_EQ(
        std::vector<std::string>(told.begin() + static_cast<std::ptrdiff_t>(before), told.end()),
        std::vector<std::string>{closed});
  }
  EXPECT_EQ(host_.Whitelist().GetItems(), std::vector<std::string>{"yes.org"});
  EXPECT_FALSE(ask("no.org")) << "the first answer's refusal stands";

  // The service ends a question whose time passed, and every one still open when it stops.
  ASSERT_TRUE(ask("slow.org"));
  now_ += kAllowlistQuestionLifetime;
  ASSERT_TRUE(ask("open.org"));
  std::size_t before = host_.Asked().size();
  messaging_.EndExpiredAllowlistQuestions();
  EXPECT_EQ(host_.Asked().size(), before) << "slow.org was ended as open.org asked";
  // Order matters here: the expired question is closed before the new one is sent, so the last two
  // entries are the closing of 3 and then the question 4.
  EXPECT_EQ(host_.Asked()[before - 2], R"(AllowlistQuestionClosed {"id":3,"domain":"slow.org"})");
  EXPECT_EQ(host_.Asked()[before - 1], R"(ConfirmAllowlist {"id":4,"domain":"open.org"})");
  now_ += std::chrono::seconds(2);
  ASSERT_TRUE(ask("last.org"));
  // open.org was asked 2 seconds before last.org, so their ages are now the lifetime plus 1 second
  // and the lifetime minus 1 second. Only the first has run out, and ending expired questions must
  // leave the other alone.
  now_ += kAllowlistQuestionLifetime - std::chrono::seconds(1);
  before = host_.Asked().size();
  messaging_.EndExpiredAllowlistQuestions();
  EXPECT_EQ(host_.Asked().size(), before + 1);
  EXPECT_EQ(host_.Asked().back(), R"(AllowlistQuestionClosed {"id":4,"domain":"open.org"})");
  // Ends last.org's question although it had a second left, and the yes that follows finds nothing
  // to answer.
  messaging_.Stop();
  EXPECT_EQ(host_.Asked().back(), R"(AllowlistQuestionClosed {"id":5,"domain":"last.org"})");
  EXPECT_FALSE(messaging_.AnswerAllowlistQuestion(5, true));
  EXPECT_EQ(host_.Whitelist().GetItems(), std::vector<std::string>{"yes.org"});
}

// A question lasts while a page that asked it is open: when the last of them goes, every desktop
// program is told it closed, and no refusal is kept for the site.
TEST_F(LocalProxyMessagingTest, AQuestionEndsWithTheLastPageThatAskedIt) {
  const std::string origin = "https://www.example.org";
  // Works on a client the test keeps, unlike Send(), because the same object must later be passed
  // to ConnectionClosed. One page may get several replies, so the latest is read.
  const auto ask = [&](RecordingClient& page) {
    const Json request = {{"client", "GUI"},
                          {"key", host_.GetPageToken(origin)},
                          {"type", "whitelist"},
                          {"action", "add"},
                          {"domain", "example.org"}};
    messaging_.LocalProxyMessage(page, request.dump());
    return !page.sent.empty() && Json::parse(page.sent.back())["confirm"] == true;
  };
  RecordingClient first(origin, proxied_, user_);
  RecordingClient second(origin, proxied_, user_);
  // Has the same origin but never asked. Its closing must not count: if messaging merely counted
  // closings, `other` and `first` would make two and end a question that `second` still waits for.
  const RecordingClient other(origin, proxied_, user_);
  ASSERT_TRUE(ask(first));
  ASSERT_TRUE(ask(second)) << "the open question is the second page's too";
  const std::size_t before = host_.Asked().size();
  messaging_.ConnectionClosed(other);
  messaging_.ConnectionClosed(first);
  EXPECT_EQ(host_.Asked().size(), before) << "a page that asked it is still open";
  messaging_.ConnectionClosed(second);
  EXPECT_EQ(host_.Asked().back(), R"(AllowlistQuestionClosed {"id":1,"domain":"example.org"})");
  EXPECT_EQ(host_.Asked().size(), before + 1);
  const std::vector<std::string> logged = host_.log->Entries();
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "INFO [Rules] A page's allowlist request ended with its page: example.org"),
            logged.end());
  EXPECT_FALSE(messaging_.AnswerAllowlistQuestion(1, true)) << "closed with its pages";
  EXPECT_TRUE(host_.Whitelist().GetItems().empty());
  RecordingClient again(origin, proxied_, user_);
  EXPECT_TRUE(ask(again)) << "nobody refused the site";
  // A new question with the next id, not the old one reopened. A refusal kept for the site would
  // have blocked it, as a user's no does.
  EXPECT_EQ(host_.Asked().back(), R"(ConfirmAllowlist {"id":2,"domain":"example.org"})");
}

// Neither a program that connects straight to the server nor a page or extension whose program
// runs as a user who may not change settings is answered.
TEST_F(LocalProxyMessagingTest, OnlyAProxiedProgramOfAUserWhoMayChangeSettingsIsAnswered) {
  host_.Whitelist().Add("site.org");
  struct Case {
    const char* name;
    bool proxied;
    std::uint32_t user;
  };
  const Case cases[] = {
      {"straight to the server", false, static_cast<std::uint32_t>(::geteuid())},
      {"a user outside the group", true, 4242},
      {"a user the interception layer did not know", true, NF_NO_USER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Send() reads both fields for each request, so changing them here is enough; the messaging
    // object is the same for all cases.
    proxied_ = c.proxied;
    user_ = c.user;
    // An empty answer, as to a wrong key.
    EXPECT_EQ(Gui({{"type", "rules"}, {"action", "add"}, {"rule", "example.org##.ad"}}), "");
    EXPECT_EQ(Gui({{"type", "whitelist"}, {"action", "add"}, {"domain", "example.org"}}), "");
    EXPECT_EQ(Gui({{"type", "whitelist"}, {"action", "remove"}, {"domain", "site.org"}}), "");
    // An extension gets a JSON reply where a page gets an empty text, so the refusal shows in
    // "result", and the installation id must not appear in "key".
    const Json key = Ext({{"type", "get_key"}});
    EXPECT_EQ(key["result"], false);
    EXPECT_EQ(key["key"], "");
    // Everything else about this request is in order: a listed origin, the right key and a version
    // above the current one. The refusal can therefore only come from the connection or its user.
    EXPECT_EQ(Ext({{"type", "settings"},
                   {"action", "set"},
                   {"key", host_.installationId},
                   {"version", 9},
                   {"rules", {"a.org##.x"}},
                   {"whitelist", Json::array()}})["result"],
              false);
  }
  // Stop writes rules that were still being gathered, so the empty list below proves that none was
  // accepted, not merely that none was written yet.
  messaging_.Stop();
  EXPECT_TRUE(host_.UserRules().GetItems().empty());
  EXPECT_EQ(host_.Whitelist().GetItems(), std::vector<std::string>{"site.org"});
  EXPECT_TRUE(host_.Asked().empty());
}

TEST_F(LocalProxyMessagingTest, Counter) {
  host_.BlockCounter().Add("example.org", 5);
  // Reading takes the count: the first request gets 5 and sets the counter back, so the second
  // gets 0. Each block is reported to a page once.
  const Json first = Gui({{"type", "counter"}, {"action", "get"}, {"domain", "example.org"}});
  EXPECT_EQ(first["count"], 5);
  EXPECT_EQ(first["result"], true);
  EXPECT_EQ(Gui({{"type", "counter"}, {"action", "get"}, {"domain", "example.org"}})["count"], 0);
}

TEST_F(LocalProxyMessagingTest, ExtensionKeyOnlyForListedOrigins) {
  // A listed origin need not know the key: whatever it sends is replaced by the installation id in
  // the reply.
  const Json listed = Ext({{"type", "get_key"}, {"action", "get"}, {"key", "anything"}});
  EXPECT_EQ(listed.dump(), R"({"action":"get","client":"EXT","key":")" + host_.installationId +
                               R"(","requestId":"","type":"get_key","active":true,"result":true})");
  EXPECT_EQ(Ext({{"type", "get_key"}}, "moz-extension://def")["result"], true);
  for (const char* origin : {"chrome-extension://other", "https://example.org", "", "abc"}) {
    SCOPED_TRACE(origin);
    // An origin that is not listed gets its own guess back, so the reply gives away nothing about
    // the real key.
    const Json reply = Ext({{"type", "get_key"}, {"key", "guess"}}, origin);
    EXPECT_EQ(reply["result"], false);
    EXPECT_EQ(reply["key"], "guess");
  }
  // The setting is read again for each request: the origin that got a key above is refused now
  // with the same messaging object.
  host_.Settings().SetValue("App", "ExtensionOrigins", std::string(), TSettingDataType::sdtString);
  EXPECT_EQ(Ext({{"type", "get_key"}})["key"], "");
}

TEST_F(LocalProxyMessagingTest, ExtensionSettingsFollowTheVersion) {
  host_.UserRules().Add("example.org##.ad");
  host_.Whitelist().Add("site.org");
  host_.core.guiOnline = false;
  // Version 1 is the starting value; adding to the lists directly, as done above, does not raise
  // it. "active" is false because no desktop program is online.
  const Json got = Ext({{"type", "settings"}, {"action", "get"}, {"key", host_.installationId}});
  EXPECT_EQ(got.dump(),
            R"({"action":"get","client":"EXT","key":")" + host_.installationId +
                R"(","requestId":"","type":"settings","active":false,"result":true,)"
                R"("version":1,"rules":["example.org##.ad"],"whitelist":["site.org"]})");
  EXPECT_EQ(Ext({{"type", "settings"}, {"action", "get"}, {"key", "wrong"}})["result"], false);

  // Carries the version the service already has. Only a higher one is taken, so an extension with
  // equal or older settings cannot overwrite the lists.
  const Json same = {{"type", "settings"}, {"action", "set"},        {"key", host_.installationId},
                     {"version", 1},       {"rules", {"a.org##.x"}}, {"whitelist", Json::array()}};
  EXPECT_EQ(Ext(same)["result"], false);
  EXPECT_EQ(host_.UserRules().GetItems(), std::vector<std::string>{"example.org##.ad"});

  // Lists that are not arrays of single lines replace nothing.
  for (const Json& rules :
       {Json::array({5}), Json("a.org##.x"), Json(nullptr), Json::array({"a.org##.x\n##body"})}) {
    SCOPED_TRACE(rules.dump());
    // Version 5 would be accepted, as it is further down, so the bad list is the sole reason for
    // the refusal. The valid, empty allowlist in the same request must not be applied either:
    // site.org has to survive.
    Json wrong = same;
    wrong["version"] = 5;
    wrong["rules"] = rules;
    EXPECT_EQ(Ext(wrong)["result"], false);
  }
  Json noAllowlist = same;
  noAllowlist["version"] = 5;
  noAllowlist.erase("whitelist");
  EXPECT_EQ(Ext(noAllowlist)["result"], false);
  EXPECT_EQ(host_.UserRules().GetItems(), std::vector<std::string>{"example.org##.ad"});
  EXPECT_EQ(host_.Whitelist().GetItems(), std::vector<std::string>{"site.org"});
  EXPECT_EQ(host_.Settings().GetSyncVersion(), 1);

  Json newer = same;
  newer["version"] = 5;
  EXPECT_EQ(Ext(newer)["result"], true);
  // The version becomes the sender's 5, not the old one plus one, so both sides agree afterwards.
  // The empty allowlist is a valid list and clears the old entries.
  EXPECT_EQ(host_.Settings().GetSyncVersion(), 5);
  EXPECT_EQ(host_.UserRules().GetItems(), std::vector<std::string>{"a.org##.x"});
  EXPECT_TRUE(host_.Whitelist().GetItems().empty());
  EXPECT_EQ(
      Ext({{"type", "settings"}, {"action", "other"}, {"key", host_.installationId}})["result"],
      false);
}

TEST_F(LocalProxyMessagingTest, ASitesChangesAreLimited) {
  const auto addRule = [&](const std::string& origin, const std::string& rule) {
    return Gui({{"type", "rules"}, {"action", "add"}, {"rule", rule}}, origin)["result"] == true;
  };
  // Ten changes a minute, shared by the site's hosts, its rules and its allowlist entry.
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(addRule("https://a.example.org", "a.example.org##.ad" + std::to_string(i)));
  }
  EXPECT_EQ(Gui({{"type", "whitelist"}, {"action", "add"}, {"domain", "b.example.org"}},
                "https://b.example.org")["confirm"],
            true);
  EXPECT_TRUE(addRule("https://example.org", "example.org##.ad8"));
  EXPECT_FALSE(addRule("https://c.example.org", "c.example.org##.ad"));
  EXPECT_EQ(Gui({{"type", "whitelist"}, {"action", "remove"}, {"domain", "b.example.org"}},
                "https://b.example.org")["result"],
            false);
  EXPECT_TRUE(addRule("https://other.org", "other.org##.ad")) << "another site has its own";
  EXPECT_EQ(Gui({{"type", "counter"}, {"action", "get"}, {"domain", "example.org"}})["result"],
            true)
      << "reading is no change";
  // At 59 seconds the ten changes still count; at 60 they no longer do, so the limit covers a
  // minute back from each request.
  now_ += std::chrono::seconds(59);
  EXPECT_FALSE(addRule("https://example.org", "example.org##.late"));
  now_ += std::chrono::seconds(1);
  EXPECT_TRUE(addRule("https://example.org", "example.org##.late"));

  // At most 200 hiding rules of a site, counting those the user rules hold already.
  host_.UserRules().Add("www.example.org##.mine");
  // Eight rules from a.example.org, .ad8, .late and the user's own .mine. That leaves 189 to add
  // at ten a minute: 18 full rounds and one of nine.
  int added = 11;  // the site's rules so far, with the user's own
  while (added < static_cast<int>(kPageRulesPerSite)) {
    // Comes before the first round too, because .late has already used one change of the current
    // minute.
    now_ += std::chrono::minutes(1);
    for (int i = 0; i < kPageChangesPerMinute && added < static_cast<int>(kPageRulesPerSite);
         ++i, ++added) {
      ASSERT_TRUE(addRule("https://example.org", "example.org##.more" + std::to_string(added)));
    }
  }
  // Gives the site a new budget of changes, so the refusal that follows can only come from the
  // limit on the number of rules.
  now_ += std::chrono::minutes(1);
  EXPECT_FALSE(addRule("https://shop.example.org", "shop.example.org##.one-more")) << "the 201st";
  EXPECT_TRUE(addRule("https://example.org", "example.org##.ad8")) << "one it has: nothing new";
  EXPECT_TRUE(addRule("https://other.org", "other.org##.more"));
  messaging_.Stop();
  const std::vector<std::string> rules = host_.UserRules().GetItems();
  // Subdomains match as well, since "example.org##" is searched for anywhere in the rule. The
  // total must be exactly the limit: the repeated .ad8 added no second copy.
  EXPECT_EQ(std::count_if(rules.begin(), rules.end(),
                          [](const std::string& rule) {
                            return rule.find("example.org##") != std::string::npos &&
                                   !rule.starts_with("other.org");
                          }),
            static_cast<long>(kPageRulesPerSite));
}

// Sites under one public suffix are the sites of different owners: one page cannot use up the
// budget of the others.
TEST_F(LocalProxyMessagingTest, EachSiteUnderAPublicSuffixHasABudgetOfItsOwn) {
  // The clock stands still, so all four hosts spend their changes in the same minute, ten each. If
  // the budget went by the last two labels, evil.github.io would have used up the one of github.io
  // and the first change of victim.github.io would fail.
  for (const char* host : {"evil.github.io", "victim.github.io", "evil.com.bd", "victim.com.bd"}) {
    SCOPED_TRACE(host);
    for (int i = 0; i < kPageChangesPerMinute; ++i) {
      const Json reply = Gui({{"type", "rules"},
                              {"action", "add"},
                              {"rule", std::string(host) + "##.ad" + std::to_string(i)}},
                             std::string("https://") + host);
      ASSERT_EQ(reply["result"], true) << i;
    }
  }
}

TEST_F(LocalProxyMessagingTest, PagesRulesAreWrittenTogether) {
  test::FullDiskFileOps files;  // counts the writes
  // 100 sites with ten rules each: every site uses its whole budget, and the total is 1,000 rules.
  const int sites = 100;
  for (int site = 0; site < sites; ++site) {
    const std::string host = "site" + std::to_string(site) + ".example";
    for (int i = 0; i < kPageChangesPerMinute; ++i) {
      const Json reply =
          Gui({{"type", "rules"}, {"action", "add"}, {"rule", host + "##.ad" + std::to_string(i)}},
              "https://" + host);
      ASSERT_EQ(reply["result"], true);
    }
  }
  // Waits for at least one notice, which shows that a batch is written while messaging runs and
  // not just by Stop below.
  expectedBroadcasts = 1;
  ASSERT_FALSE(Broadcasts().empty());
  messaging_.Stop();  // writes what a notice has not written yet
  EXPECT_EQ(host_.UserRules().GetItems().size(), static_cast<std::size_t>(sites) * 10);
  EXPECT_GE(files.Writes(Paths().CustomRulesFile), 1);
  // A range and not an exact number, because how many batches form depends on how fast the
  // requests come in. The same goes for the notices.
  EXPECT_LE(files.Writes(Paths().CustomRulesFile), 5) << "1,000 rules, a handful of writes";
  EXPECT_LE(Broadcasts().size(), 5u);
}

// Pages load again on the notice, so it goes out only once the engine holds the page's rule:
// earlier, the reloaded page would show the element again.
TEST_F(LocalProxyMessagingTest, UpdatedWaitsForTheEngineThatHoldsTheRule) {
  // Connects the list to the engine: each change of the user rules starts a reload, whose build
  // then stops at the gate. Without it the engine would never learn of the page's rule.
  host_.userRules.OnChanged = [this](TStringListBase&) {
    host_.core.Engine().Reload(host_.userRules.CreateRuleList());
  };
  HoldBuilds();
  // The page has its answer while the build is held, so a reply waits for neither the write nor
  // the engine.
  EXPECT_EQ(Gui({{"type", "rules"}, {"action", "add"}, {"rule", "example.org##.ad"}})["result"],
            true);
  // Uses the real clock, since the rules are written in the background and `now_` stands still.
  // The loop gives up after 30 seconds and leaves the failure to the assertion below it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host_.UserRules().GetItems().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(host_.UserRules().GetItems(), std::vector<std::string>{"example.org##.ad"});
  // Gives a notice sent too early the time to arrive. `expectedBroadcasts` is still 0, so the
  // check after it does not wait by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Broadcasts().empty()) << "told before the engine was built";

  ReleaseBuilds();
  expectedBroadcasts = 1;
  EXPECT_EQ(Broadcasts(), std::vector<std::string>{R"({"action":"updated"})"});
  std::lock_guard guard(lock_);
  // One notice, and the engine already held one rule when it went out. A notice sent before the
  // new engine was in place would have recorded the count of the old one.
  EXPECT_EQ(rulesAtBroadcast_, std::vector<int>{1});
}

TEST_F(LocalProxyMessagingTest, StopWritesTheGatheredRules) {
  // A true result means the rule was accepted, not that it is in the list yet; Stop has to write
  // it, or a rule the page believes saved would be lost.
  EXPECT_EQ(Gui({{"type", "rules"}, {"action", "add"}, {"rule", "example.org##.ad"}})["result"],
            true);
  messaging_.Stop();
  EXPECT_EQ(host_.UserRules().GetItems(), std::vector<std::string>{"example.org##.ad"});
  // The page still gets a proper reply after the stop, but a false one, since nothing would write
  // the rule any more.
  EXPECT_EQ(Gui({{"type", "rules"}, {"action", "add"}, {"rule", "example.org##.late"}})["result"],
            false)
      << "nothing is gathered after the stop";
  // The rules written by Stop are not announced: no notice goes out once messaging is ending.
  EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(LocalProxyMessagingTest, StopEndsWaitingNoticesWithoutSending) {
  messaging_.NotifyExtensionUpdate();
  messaging_.Stop();
  EXPECT_TRUE(Broadcasts().empty());
  // The step from 1 to 2 stays although the notice was dropped, so an extension that asks for the
  // settings later can still see that something changed.
  EXPECT_EQ(host_.Settings().GetSyncVersion(), 2);
}

}  // namespace
}  // namespace veq
