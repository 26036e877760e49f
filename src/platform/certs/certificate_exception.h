#pragma once
// The failure the certificate helpers raise: a message and an error code (0 for all of ours).

#include <string>

#include "foundation/exceptions.h"

namespace veq {

class ECertificateException : public CustomVeqException {
 public:
  explicit ECertificateException(const std::string& msg, int AErrorCode = 0)
      : CustomVeqException(msg), FErrorCode(AErrorCode) {}
  const char* ClassName() const noexcept override { return "ECertificateException"; }
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

}  // namespace veq
