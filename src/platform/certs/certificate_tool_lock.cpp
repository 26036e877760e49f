#include "platform/certs/certificate_tool_lock.h"

namespace veq {

std::unique_lock<std::mutex> LockCertificateTools() {
  static std::mutex lock;
  return std::unique_lock(lock);
}

}  // namespace veq
