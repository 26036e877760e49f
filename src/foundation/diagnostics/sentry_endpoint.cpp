#include "foundation/diagnostics/sentry_endpoint.h"

#include "foundation/diagnostics/sentry_settings.h"

namespace veq {

TSentryEndpoint TSentryEndpoint::BuiltIn() {
  return {VEQ_CRASH_REPORT_HOST, VEQ_CRASH_REPORT_PROJECT, VEQ_CRASH_REPORT_KEY, {}};
}

std::string TSentryEndpoint::EnvelopeAddress() const {
  return "https://" + IngestHost + "/api/" + ProjectId + "/envelope/?sentry_key=" + PublicKey;
}

std::string TSentryEndpoint::Dsn() const {
  return "https://" + PublicKey + "@" + IngestHost + "/" + ProjectId;
}

}  // namespace veq
