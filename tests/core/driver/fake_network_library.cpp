// A stand-in for the kit's network library, for the driver-kit component's tests: every nf_
// call of the library, doing nothing but what the environment scripts.
//   VEQ_FAKE_NF_INIT      statuses of the nf_init calls in order, comma-separated; later calls
//                         and an unset variable answer 0
//   VEQ_FAKE_NF_REGISTER  the status of nf_registerDriver; unset: 0
//   VEQ_FAKE_KIT_CALLS    a file that gets one line per call: its name; for a rule record
//                         with a process name also " <flag> <origin> <name>" (ASCII names)
//   VEQ_FAKE_NF_UPSTREAM_USER  the user nf_getTcpUpstreamUser names for any socket, which it takes
//                              for the kit's; unset: none is
// The call count starts again each time the library is loaded.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "kit/abi/veqkit.h"

namespace {

int gInitCalls = 0;

void Record(const char* name) {
  const char* path = std::getenv("VEQ_FAKE_KIT_CALLS");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", name);
    std::fclose(file);
  }
}

NF_STATUS Scripted(const char* variable, int index) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return NF_STATUS_SUCCESS;
  std::istringstream list(text);
  std::string item;
  for (int i = 0; std::getline(list, item, ','); ++i) {
    if (i == index) return std::atoi(item.c_str());
  }
  return NF_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

void nf_adjustProcessPriviledges(void) { Record("nf_adjustProcessPriviledges"); }
NF_STATUS nf_registerDriver(const char*) {
  Record("nf_registerDriver");
  return Scripted("VEQ_FAKE_NF_REGISTER", 0);
}
NF_STATUS nf_unRegisterDriver(const char*) {
  Record("nf_unRegisterDriver");
  return NF_STATUS_SUCCESS;
}
void nf_setOptions(uint32_t, uint32_t) { Record("nf_setOptions"); }
NF_STATUS nf_init(const char*, NF_EventHandler*) {
  Record("nf_init");
  return Scripted("VEQ_FAKE_NF_INIT", gInitCalls++);
}
void nf_free(void) { Record("nf_free"); }
NF_STATUS nf_deleteRules(void) {
  Record("nf_deleteRules");
  return NF_STATUS_SUCCESS;
}
NF_STATUS nf_addRuleEx(const NF_RULE_EX* rule, int32_t) {
  // Loopback bypass records and process records are the ones tests look for. Plain C here: a
  // library with unique C++ symbols would stay loaded, and its call count with it.
  const bool loopback = rule->filteringFlag == NF_PASS && rule->ip_family == NF_AF_INET &&
                        rule->remoteIpAddress[0] == 127;
  char name[NF_MAX_PROCESS_NAME] = {};
  const auto* units =
      reinterpret_cast<const unsigned char*>(rule) + offsetof(NF_RULE_EX, processName);
  for (int i = 0; i + 1 < NF_MAX_PROCESS_NAME && (units[2 * i] != 0 || units[2 * i + 1] != 0);
       ++i) {
    name[i] = static_cast<char>(units[2 * i]);
  }
  if (loopback) {
    Record("nf_addRuleEx loopback");
  } else if (name[0] == 0) {
    Record("nf_addRuleEx");
  } else {
    char line[NF_MAX_PROCESS_NAME + 64];
    std::snprintf(line, sizeof line, "nf_addRuleEx %u %u %s",
                  static_cast<unsigned>(rule->filteringFlag), static_cast<unsigned>(rule->origin),
                  name);
    Record(line);
  }
  return NF_STATUS_SUCCESS;
}
NF_STATUS nf_setTCPTimeout(uint32_t) {
  Record("nf_setTCPTimeout");
  return NF_STATUS_SUCCESS;
}
NF_STATUS nf_tcpPostSend(ENDPOINT_ID, const char*, int32_t) { return NF_STATUS_SUCCESS; }
NF_STATUS nf_tcpPostReceive(ENDPOINT_ID, const char*, int32_t) { return NF_STATUS_SUCCESS; }
NF_STATUS nf_tcpSetConnectionState(ENDPOINT_ID, int32_t) { return NF_STATUS_SUCCESS; }
NF_STATUS nf_tcpDisableFiltering(ENDPOINT_ID) { return NF_STATUS_SUCCESS; }
NF_STATUS nf_tcpClose(ENDPOINT_ID) { return NF_STATUS_SUCCESS; }
NF_STATUS nf_udpPostSend(ENDPOINT_ID, const uint8_t*, const char*, int32_t, NF_UDP_OPTIONS*) {
  return NF_STATUS_SUCCESS;
}
NF_STATUS nf_udpPostReceive(ENDPOINT_ID, const uint8_t*, const char*, int32_t, NF_UDP_OPTIONS*) {
  return NF_STATUS_SUCCESS;
}
NF_STATUS nf_udpSetConnectionState(ENDPOINT_ID, int32_t) { return NF_STATUS_SUCCESS; }
bool nf_getProcessNameW(uint32_t, char16_t*, uint32_t) { return false; }
uint32_t nf_getTcpEndpoints(NF_TCP_ENDPOINT*, uint32_t) {
  Record("nf_getTcpEndpoints");
  return 0;
}
bool nf_getTcpUpstreamUser(const uint8_t*, const uint8_t*, uint32_t* userId) {
  Record("nf_getTcpUpstreamUser");
  const char* user = std::getenv("VEQ_FAKE_NF_UPSTREAM_USER");
  if (user == nullptr) return false;
  *userId = static_cast<uint32_t>(std::strtoul(user, nullptr, 10));
  return true;
}

NF_STATUS nf_setHostOverride(const char*, const char*, const char*) {
  Record("nf_setHostOverride");
  return NF_STATUS_SUCCESS;
}

}  // extern "C"
