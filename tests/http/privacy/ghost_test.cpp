#include "http/privacy/ghost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/settings/settings_component.h"
#include "http/transactions/http_transaction.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

constexpr const char* kGhostRules =
    "@@||nodnt.example^$stealth=donottrack\n"
    "@@||nostealth.example^$stealth\n"
    "@@||trusted.example^$document\n";

class GhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.LoadRules(kGhostRules);
    // Only what a test switches on.
    ghost_.SetDoNotTrack(false);
    ghost_.SetRemoveGHeader(false);
  }

  // Filters a request for http://host/path with the extra header lines; true when changed.
  bool Filter(const std::string& host, const std::string& headerLines,
              TRequestType type = TRequestType::Script) {
    transaction_ = std::make_shared<THttpTransaction>(0, 1);
    request_ = test::MakeMessage(PF_OBJECT_HTTP_REQUEST, "GET /path HTTP/1.1\r\n",
                                 "Host: " + host + "\r\n" + headerLines + "\r\n");
    request_->SetRequestType(type);
    transaction_->SetRequest(request_);
    transaction_->SetContext(context_);
    const IFilterMatchPtr match =
        MatchTransaction(core_.Engine(), request_.get(), transaction_.get());
    return ApplyGhostToRequest(core_, *request_, context_, match);
  }
  std::string Header(std::string_view name) const { return request_->GetHeaders()->GetValue(name); }
  bool Has(std::string_view name) const { return request_->GetHeaders()->ContainsKey(name); }

  test::RecordingKit kit_;
  test::FakeCoreServices core_;
  TGhostSettings ghost_{core_.Settings()};
  IFilterContextPtr context_ = std::make_shared<TFilterContext>();
  IHttpTransactionPtr transaction_;
  IHttpMessagePtr request_;
};

TEST_F(GhostTest, EachEdit) {
  const struct {
    const char* name;
    std::function<void(TGhostSettings&)> switchOn;
    const char* host;
    const char* headers;
    bool changed;
    const char* header;
    const char* value;  // null: the header is absent
  } cases[] = {
      {"search referrer", [](TGhostSettings& g) { g.SetHideSearchQueries(true); }, "cdn.example",
       "Referer: https://www.google.com/search?q=secret\r\n", true, "referer",
       "https://cdn.example/"},
      {"other referrer kept", [](TGhostSettings& g) { g.SetHideSearchQueries(true); },
       "cdn.example", "Referer: https://news.example/\r\n", false, "referer",
       "https://news.example/"},
      {"do not track", [](TGhostSettings& g) { g.SetDoNotTrack(true); }, "cdn.example", "", true,
       "dnt", "1"},
      {"third-party referrer hidden",
       [](TGhostSettings& g) {
         g.SetHideReferrer(true);
         g.SetHideReferrerString("https://hidden.example/");
       },
       "cdn.example", "Referer: https://news.example/a\r\n", true, "referer",
       "https://hidden.example/"},
      {"same-site referrer kept",
       [](TGhostSettings& g) {
         g.SetHideReferrer(true);
         g.SetHideReferrerString("https://hidden.example/");
       },
       "img.news.example", "Referer: https://www.news.example/a\r\n", false, "referer",
       "https://www.news.example/a"},
      {"empty user agent",
       [](TGhostSettings& g) {
         g.SetHideUserAgent(true);
         g.SetHideUserAgentString("");
       },
       "cdn.example", "User-Agent: Browser/1.0\r\n", true, "user-agent", ""},
      {"client data removed", [](TGhostSettings& g) { g.SetRemoveGHeader(true); }, "cdn.example",
       "X-Client-Data: abc\r\n", true, "x-client-data", nullptr},
      {"absent client data not counted", [](TGhostSettings& g) { g.SetRemoveGHeader(true); },
       "cdn.example", "", false, "x-client-data", nullptr},
      {"client address",
       [](TGhostSettings& g) {
         g.SetHideIpAddress(true);
         g.SetHideIpAddressString("203.0.113.9");
       },
       "cdn.example", "", true, "x-real-ip", "203.0.113.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGhostSettings ghost = ghost_;
    for (auto off : {&TGhostSettings::SetHideSearchQueries, &TGhostSettings::SetDoNotTrack,
                     &TGhostSettings::SetHideReferrer, &TGhostSettings::SetHideUserAgent,
                     &TGhostSettings::SetRemoveGHeader, &TGhostSettings::SetHideIpAddress}) {
      (ghost.*off)(false);
    }
    c.switchOn(ghost);
    EXPECT_EQ(Filter(c.host, c.headers), c.changed);
    if (c.value) {
      ASSERT_TRUE(Has(c.header));
      EXPECT_EQ(Header(c.header), c.value);
    } else {
      EXPECT_FALSE(Has(c.header));
    }
  }
  EXPECT_EQ(Header("x-forwarded-for"), "203.0.113.9");
}

TEST_F(GhostTest, StealthExceptionsSwitchEditsOff) {
  ghost_.SetDoNotTrack(true);
  ghost_.SetHideUserAgent(true);
  ghost_.SetHideUserAgentString("Agent/2");

  EXPECT_TRUE(Filter("nodnt.example", ""));
  EXPECT_FALSE(Has("dnt"));
  EXPECT_EQ(Header("user-agent"), "Agent/2");

  EXPECT_FALSE(Filter("nostealth.example", ""));
  EXPECT_FALSE(Has("dnt"));
  EXPECT_FALSE(Has("user-agent"));

  // The allowlisted page itself, and what it loads.
  EXPECT_FALSE(Filter("trusted.example", "", TRequestType::Document));
  EXPECT_FALSE(Filter("cdn.example", "Referer: https://trusted.example/\r\n"));
  EXPECT_FALSE(Has("dnt"));

  EXPECT_TRUE(Filter("cdn.example", ""));
  EXPECT_EQ(Header("dnt"), "1");
}

TEST_F(GhostTest, NothingWhenSwitchedOffOrAllowlisted) {
  ghost_.SetDoNotTrack(true);
  context_->SetIsWhitelisted(true);
  EXPECT_FALSE(Filter("cdn.example", ""));
  context_->SetIsWhitelisted(false);
  context_->SetIsIgnored(true);
  EXPECT_FALSE(Filter("cdn.example", ""));
  context_->SetIsIgnored(false);

  ghost_.SetEnabled(false);
  EXPECT_FALSE(Filter("cdn.example", ""));
  ghost_.SetEnabled(true);

  for (const char* name : {"AdBlocking", "Trackers", "Security", "Annoyances"}) {
    core_.Settings().SetValue("RealTime", name, false, TSettingDataType::sdtBoolean);
  }
  EXPECT_FALSE(Filter("cdn.example", ""));
  EXPECT_FALSE(Has("dnt"));
}

TEST_F(GhostTest, AFailureIsLoggedAndKeepsTheEditsMade) {
  ghost_.SetDoNotTrack(true);
  core_.Settings().SetValue("Ghost", "HideUserAgent", std::string("sometimes"),
                            TSettingDataType::sdtString);
  EXPECT_TRUE(Filter("cdn.example", ""));
  EXPECT_EQ(Header("dnt"), "1");
  const auto lines = core_.Recorded().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("ApplyGhostToRequest failed (")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(") url=http://cdn.example/path")) << lines[0];
}

TEST(StealthExemptTest, NoMatchNoExemption) { EXPECT_FALSE(IsStealthExempt(nullptr, "ip")); }

}  // namespace
}  // namespace veq
