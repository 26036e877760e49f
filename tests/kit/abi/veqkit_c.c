/* The kit's header compiled as C: its layouts as a C compiler sees them. */

#include "kit/abi/veqkit.h"

const size_t veqkit_c_layout[] = {
    sizeof(NF_RULE_EX),
    offsetof(NF_RULE_EX, remotePort),
    offsetof(NF_RULE_EX, remoteIpAddressMask),
    offsetof(NF_RULE_EX, processName),
    offsetof(NF_RULE_EX, origin),
    sizeof(NF_TCP_CONN_INFO),
    offsetof(NF_TCP_CONN_INFO, remoteAddress),
    sizeof(PFEvents) / sizeof(void (*)(void)),
    offsetof(NF_TCP_CONN_INFO, userId),
};
