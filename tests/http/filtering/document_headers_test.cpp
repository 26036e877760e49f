// The headers of filtered page responses: version headers, the end of a bypass and the CSP.

#include "http/filtering/document_headers.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/settings/settings_component.h"
#include "http/transactions/http_transaction.h"
#include "kit/abi/veqkit.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

// Runs the header functions on a response that is already attached to a document transaction.
// Respond hands context_ to the transaction, so a test that wants a fresh context has to replace
// it before calling Respond.
class DocumentHeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LoadRules returns only once the engine is in place, so the tests can match straight away.
    // The exception rule is what makes allowed.example the allowlisted page of NotModifiedPages.
    core_.LoadRules("@@||allowed.example^$document\n");
    core_.Settings().SetProtectionEnabled(true);
    core_.Settings().SetOrvaneManager(true);
  }
  // A document transaction for https://host/ whose response has the status and header lines.
  IHttpMessagePtr Respond(const std::string& host, const std::string& status,
                          const std::string& headerLines) {
    // Stored in the fixture because callers receive only the response, while MatchTransaction and
    // ApplyNotModifiedCsp need the transaction too. The status comes without its line end, but
    // each header line must bring its own.
    transaction_ = std::make_shared<THttpTransaction>(0, 1);
    const IHttpMessagePtr request =
        test::MakeMessage(PF_OBJECT_HTTP_REQUEST, "GET / HTTP/1.1\r\n",
                          "Host: " + host + "\r\nSec-Fetch-Dest: document\r\n\r\n", true);
    request->SetRequestType(TRequestType::Document);
    transaction_->SetRequest(request);
    transaction_->SetContext(context_);
    const IHttpMessagePtr response =
        test::MakeMessage(PF_OBJECT_HTTP_RESPONSE, status + "\r\n", headerLines + "\r\n", true);
    transaction_->SetResponse(response);
    return response;
  }
  // Meant to be called after the headers were applied, to read back the nonce they used. The
  // callback supplies n if the context has to make a nonce only now.
  const std::string& Nonce() {
    return context_->GetCspNonce([] { return std::string("n"); });
  }

  test::RecordingKit kit_;
  test::FakeCoreServices core_;
  IFilterContextPtr context_ = std::make_shared<TFilterContext>();
  IHttpTransactionPtr transaction_;
};

TEST_F(DocumentHeadersTest, VersionHeadersFollowTheDesktopProgram) {
  const std::string version = core_.Settings().Version();
  // With an empty version the comparisons below would still agree with each other and prove
  // nothing.
  ASSERT_FALSE(version.empty());
  for (const bool online : {true, false}) {
    SCOPED_TRACE(online ? "desktop program online" : "offline");
    core_.guiOnline = online;
    // The response arrives with a stale x-veq-active value, so the check also shows that the
    // header is replaced and not merely added when absent.
    const IHttpMessagePtr response =
        Respond("page.example", "HTTP/1.1 200 OK", "x-veq-active: stale\r\n");
    ApplyDocumentHeaders(core_, context_, *response, 0);
    const IHTTPHeadersPtr headers = response->GetHeaders();
    EXPECT_EQ(headers->GetValue("x-veq-active"), online ? "true" : "false");
    EXPECT_EQ(headers->GetValue("x-veq-version"), "Tessaline for Linux;" + version + ";Linux");
    EXPECT_EQ(headers->GetValue("x-veq-windows-version"), version);
    EXPECT_FALSE(headers->ContainsKey("set-cookie"));
  }
}

TEST_F(DocumentHeadersTest, ThePagePolicyAllowsTheContextsNonce) {
  const IHttpMessagePtr response = Respond("page.example", "HTTP/1.1 200 OK",
                                           "Content-Security-Policy: script-src 'nonce-a'\r\n");
  // The page's own nonce is a and the callback's is n, so neither can satisfy the check by
  // accident: the header must hold the nonce that was stored in the context while the headers were
  // applied.
  ApplyDocumentHeaders(core_, context_, *response, 0);
  EXPECT_NE(response->GetHeaders()->GetValue("content-security-policy").find("'nonce-" + Nonce()),
            std::string::npos);
}

// The first row meets every condition for a rewrite; each later row changes just one of them
// (status, match, allowlisting or host) and must leave the policy as it came.
TEST_F(DocumentHeadersTest, NotModifiedPages) {
  const std::string policy = "script-src 'self'";
  const struct {
    const char* name;
    const char* host;
    const char* status;
    bool withMatch;
    bool rewritten;
  } cases[] = {
      {"a 304 page", "page.example", "HTTP/1.1 304 Not Modified", true, true},
      {"a 200 page", "page.example", "HTTP/1.1 200 OK", true, false},
      {"without a match", "page.example", "HTTP/1.1 304 Not Modified", false, false},
      {"an allowlisted page", "allowed.example", "HTTP/1.1 304 Not Modified", true, false},
      {"the maker's page", "tessaline.test", "HTTP/1.1 304 Not Modified", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context_ = std::make_shared<TFilterContext>();  // no match kept from the row before
    const IHttpMessagePtr response =
        Respond(c.host, c.status, "Content-Security-Policy: " + policy + "\r\n");
    // Can be made only after Respond, which creates both the response and the transaction it
    // reads.
    const IFilterMatchPtr match =
        c.withMatch ? MatchTransaction(core_.Engine(), response.get(), transaction_.get())
                    : nullptr;
    ApplyNotModifiedCsp(core_, *transaction_, context_, match, 0);
    // Tells only whether the policy changed at all; what is added to it is the subject of
    // ThePagePolicyAllowsTheContextsNonce.
    EXPECT_EQ(response->GetHeaders()->GetValue("content-security-policy") != policy, c.rewritten);
  }
}

}  // namespace
}  // namespace veq
