#pragma once
// libcurl's process-wide set-up, done once before the first handle is made by any thread.

namespace veq {

// Safe to call from several threads; a failure shows later as failed transfers.
void InitCurlOnce();

}  // namespace veq
