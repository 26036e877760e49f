#include "http/transactions/filter_context.h"

namespace veq {

const std::string& TFilterContext::GetCspNonce(const TCspNonceGenerator& generate) {
  if (!cspNonce_) cspNonce_ = generate();
  return *cspNonce_;
}

}  // namespace veq
