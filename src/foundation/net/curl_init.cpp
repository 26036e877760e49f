#include "foundation/net/curl_init.h"

#include <curl/curl.h>

namespace veq {

void InitCurlOnce() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

}  // namespace veq
