#pragma once
// update-ca-certificates and certutil run one at a time in the process. Two update runs at once
// append to the same new bundle, which then holds every certificate twice; two certutil runs on
// one database may lose a change.

#include <mutex>

namespace veq {

// Held for the length of one run (or of a store change and the run that makes it effective).
std::unique_lock<std::mutex> LockCertificateTools();

}  // namespace veq
