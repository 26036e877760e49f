#pragma once
/* The C interface of the interception kit. Two shared libraries carry it:
 * libveqnetworkdrv.so (the nf_ calls: connections, transport and the driver rules) and
 * libveqnetfilterdrv.so (the pfc_, PFObject_ and PFStream_ calls: protocol filters and the
 * object model). The core opens both with dlopen and binds these names. Every layout below is
 * part of that contract: sizes and offsets are checked at compile time. Names are narrow
 * (UTF-8) strings unless a name ends in W. No call lets an exception out. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEQ_NETWORK_LIBRARY_NAME "libveqnetworkdrv.so"
#define VEQ_NETFILTER_LIBRARY_NAME "libveqnetfilterdrv.so"

typedef uint64_t ENDPOINT_ID;
typedef int32_t NF_STATUS;

enum {
  NF_STATUS_SUCCESS = 0,
  NF_STATUS_FAIL = -1,
  NF_STATUS_INVALID_ARGUMENT = -2,
  NF_STATUS_NOT_FOUND = -3 /* also what unregistering a driver that is not there answers */
};

/* Address families: the kit's own values on every platform (never the system's AF_INET6). */
enum { NF_AF_INET = 2, NF_AF_INET6 = 23 };
enum { NF_IPPROTO_ANY = 0, NF_IPPROTO_TCP = 6, NF_IPPROTO_UDP = 17 };
enum { NF_DIRECTION_ANY = 0, NF_DIRECTION_OUT = 2 };

/* Filtering flags of a rule and of a new connection. */
enum { NF_PASS = 0, NF_BLOCK = 1, NF_REPORT = 16, NF_FILTER_AND_REPORT = 18 };

/* Which way a connection reached the kit, and which connections a rule takes: a rule of origin
 * "any" takes both. */
enum { NF_ORIGIN_ANY = 0, NF_ORIGIN_EXPLICIT_PROXY = 1, NF_ORIGIN_TRANSPARENT = 2 };

/* A socket address blob: bytes 0-1 the family (little-endian), 2-3 the port (network order),
 * 4-7 an IPv4 address, or 8-23 an IPv6 address. Unused bytes are zero. */
#define NF_MAX_ADDRESS_LENGTH 28
#define NF_SOCKADDR_FAMILY_OFFSET 0
#define NF_SOCKADDR_PORT_OFFSET 2
#define NF_SOCKADDR_IPV4_OFFSET 4
#define NF_SOCKADDR_IPV6_OFFSET 8

#define NF_MAX_IP_ADDRESS_LENGTH 16
/* 259 UTF-16 units and the terminator. */
#define NF_MAX_PROCESS_NAME 260
/* The buffer, in UTF-16 units, that callers hand nf_getProcessNameW. */
#define NF_PROCESS_PATH_BUFFER 1024

/* A connection's user when the kernel's socket table no longer listed its socket. */
#define NF_NO_USER 0xFFFFFFFFu

#pragma pack(push, 1)

/* userId is the user the kernel's socket table gives the application's socket when the kit
 * accepted it (NF_NO_USER when none), whichever process was found holding it. */
typedef struct NF_TCP_CONN_INFO {
  uint32_t filteringFlag;
  uint32_t processId;
  uint8_t direction;
  uint16_t ip_family;
  uint8_t localAddress[NF_MAX_ADDRESS_LENGTH];
  uint8_t remoteAddress[NF_MAX_ADDRESS_LENGTH];
  uint32_t userId;
} NF_TCP_CONN_INFO;

typedef struct NF_UDP_CONN_INFO {
  uint32_t processId;
  uint16_t ip_family;
  uint8_t localAddress[NF_MAX_ADDRESS_LENGTH];
} NF_UDP_CONN_INFO;

typedef struct NF_UDP_CONN_REQUEST {
  uint32_t filteringFlag;
  uint32_t processId;
  uint16_t ip_family;
  uint8_t localAddress[NF_MAX_ADDRESS_LENGTH];
  uint8_t remoteAddress[NF_MAX_ADDRESS_LENGTH];
} NF_UDP_CONN_REQUEST;

typedef struct NF_UDP_OPTIONS {
  uint32_t flags;
  uint32_t reserved;
} NF_UDP_OPTIONS;

/* One driver rule. Multi-byte numbers are little-endian except the ports (network order);
 * an IPv4 address fills the first 4 bytes of its 16. A zero mask means the address must be
 * equal; an all-zero address means any. The process name is empty or a glob (* and ?) over the
 * full executable path. The origin (NF_ORIGIN_*) is one byte of the record's tail, which is
 * otherwise reserved and zero. */
typedef struct NF_RULE_EX {
  int32_t protocol;
  uint32_t processId;
  uint8_t direction;
  uint16_t localPort;
  uint16_t remotePort;
  uint16_t ip_family;
  uint8_t localIpAddress[NF_MAX_IP_ADDRESS_LENGTH];
  uint8_t localIpAddressMask[NF_MAX_IP_ADDRESS_LENGTH];
  uint8_t remoteIpAddress[NF_MAX_IP_ADDRESS_LENGTH];
  uint8_t remoteIpAddressMask[NF_MAX_IP_ADDRESS_LENGTH];
  uint32_t filteringFlag;
  char16_t processName[NF_MAX_PROCESS_NAME];
  uint8_t origin;
  uint8_t reserved[39];
} NF_RULE_EX;

/* One live TCP connection of the kit, as nf_getTcpEndpoints lists it. */
typedef struct NF_TCP_ENDPOINT {
  ENDPOINT_ID id;
  NF_TCP_CONN_INFO info;
} NF_TCP_ENDPOINT;

#pragma pack(pop)

#ifdef __cplusplus
#define VEQKIT_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define VEQKIT_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

VEQKIT_STATIC_ASSERT(sizeof(NF_TCP_CONN_INFO) == 71, "NF_TCP_CONN_INFO size");
VEQKIT_STATIC_ASSERT(offsetof(NF_TCP_CONN_INFO, processId) == 4, "processId");
VEQKIT_STATIC_ASSERT(offsetof(NF_TCP_CONN_INFO, direction) == 8, "direction");
VEQKIT_STATIC_ASSERT(offsetof(NF_TCP_CONN_INFO, ip_family) == 9, "ip_family");
VEQKIT_STATIC_ASSERT(offsetof(NF_TCP_CONN_INFO, localAddress) == 11, "localAddress");
VEQKIT_STATIC_ASSERT(offsetof(NF_TCP_CONN_INFO, remoteAddress) == 39, "remoteAddress");
VEQKIT_STATIC_ASSERT(offsetof(NF_TCP_CONN_INFO, userId) == 67, "userId");

VEQKIT_STATIC_ASSERT(sizeof(NF_RULE_EX) == 643, "NF_RULE_EX size");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, protocol) == 0, "protocol");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, processId) == 4, "processId");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, direction) == 8, "direction");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, localPort) == 9, "localPort");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, remotePort) == 11, "remotePort");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, ip_family) == 13, "ip_family");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, localIpAddress) == 15, "localIpAddress");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, localIpAddressMask) == 31, "localIpAddressMask");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, remoteIpAddress) == 47, "remoteIpAddress");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, remoteIpAddressMask) == 63, "remoteIpAddressMask");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, filteringFlag) == 79, "filteringFlag");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, processName) == 83, "processName");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, origin) == 603, "origin");
VEQKIT_STATIC_ASSERT(offsetof(NF_RULE_EX, reserved) == 604, "reserved");

/* ---- Objects and streams (libveqnetfilterdrv.so) ---- */

typedef struct PFObject PFObject; /* reference-counted; a new or cloned object holds one */
typedef struct PFStream PFStream; /* a growable byte stream owned by its object */

enum {
  PF_OBJECT_TLS_HANDSHAKE_OUTGOING = 101, /* stream 0: the host name */
  PF_OBJECT_TLS_HANDSHAKE_INCOMING = 103,
  PF_OBJECT_TLS_ESTABLISHED = 104,
  /* stream 0: the host name of a connection that would pass undecrypted; verdict 4 refuses it,
   * 3 lets it pass, 1 says the program filters requests to the host. */
  PF_OBJECT_TLS_SERVER_NAME = 105,
  /* stream 0: the host name, 1: how many seconds its connections now pass undecrypted; raised
   * once the application refused our certificate where its program filters nothing on the host
   * (verdict 3 on type 105); the verdict changes nothing. */
  PF_OBJECT_TLS_CLIENT_REFUSED = 106,
  PF_OBJECT_HTTP_REQUEST = 200,
  PF_OBJECT_HTTP_RESPONSE = 201,
  PF_OBJECT_HTTP2_REQUEST = 1300,
  PF_OBJECT_HTTP2_RESPONSE = 1301
};

enum {
  PF_TLS_STREAM_HOST = 0,
  PF_HTTP_STREAM_STATUS = 0,
  PF_HTTP_STREAM_HEADERS = 1,
  PF_HTTP_STREAM_BODY = 2,
  PF_HTTP_STREAM_COUNT = 3
};

enum { PF_SEEK_BEGIN = 0, PF_SEEK_CURRENT = 1, PF_SEEK_END = 2 };

/* ---- Protocol filters (libveqnetfilterdrv.so) ---- */

enum { PF_FILTER_TLS = 100, PF_FILTER_HTTP = 200, PF_FILTER_HTTP2 = 1300, PF_FILTER_PROXY = 500 };
#define PF_TLS_FILTER_FLAGS 0x101A50u
#define PF_HTTP_FILTER_FLAGS 0x40u
#define PF_HTTP2_FILTER_FLAGS 0u
#define PF_PROXY_FILTER_FLAGS 0u
/* The position and base type every caller passes to pfc_addFilter. */
#define PF_FILTER_POSITION 3
#define PF_FILTER_BASE_TYPE 0

/* Verdicts on a part of an object. */
enum {
  PF_PART_MORE_DATA = 0,
  PF_PART_FILTER = 1,
  PF_PART_BYPASS = 3,
  PF_PART_BLOCK = 4,
  PF_PART_SEND_AND_BYPASS = 5,
  PF_PART_SEND_AND_CONTINUE = 7
};

/* What pfc_setStreamState does with a stream's answer; and what nf_tcpSetConnectionState
 * pauses: both sides, or the site's side only (the application's close is still seen). */
enum { PF_STREAM_GO = 0, PF_STREAM_HOLD = 1, PF_STREAM_END = 2 };
enum { NF_READS_GO = 0, NF_READS_PAUSED = 1, NF_READS_SITE_PAUSED = 2 };

/* TLS hosts the kit gave up on: three kinds, forgotten after the time-out. */
#define PF_EXCEPTION_KINDS 3
#define PF_EXCEPTION_TIMEOUT_SECONDS 3600u
#define PF_ROOT_CERT_IMPORT_FLAGS 0x23u

/* The table the protocol filters call the program back through, in this order. */
typedef struct PFEvents {
  void (*threadStart)(void);
  void (*threadEnd)(void);
  void (*tcpConnectRequest)(ENDPOINT_ID id, NF_TCP_CONN_INFO* info);
  void (*tcpConnected)(ENDPOINT_ID id, NF_TCP_CONN_INFO* info);
  void (*tcpClosed)(ENDPOINT_ID id, NF_TCP_CONN_INFO* info);
  void (*udpCreated)(ENDPOINT_ID id, NF_UDP_CONN_INFO* info);
  void (*udpConnectRequest)(ENDPOINT_ID id, NF_UDP_CONN_REQUEST* request);
  void (*udpClosed)(ENDPOINT_ID id, NF_UDP_CONN_INFO* info);
  void (*dataAvailable)(ENDPOINT_ID id, PFObject* object);
  int32_t (*dataPartAvailable)(ENDPOINT_ID id, PFObject* object);
  NF_STATUS (*tcpPostSend)(ENDPOINT_ID id, const char* buffer, int32_t length);
  NF_STATUS (*tcpPostReceive)(ENDPOINT_ID id, const char* buffer, int32_t length);
  NF_STATUS (*tcpSetConnectionState)(ENDPOINT_ID id, int32_t suspended);
  NF_STATUS(*udpPostSend)
  (ENDPOINT_ID id, const uint8_t* remoteAddress, const char* buffer, int32_t length,
   NF_UDP_OPTIONS* options);
  NF_STATUS(*udpPostReceive)
  (ENDPOINT_ID id, const uint8_t* remoteAddress, const char* buffer, int32_t length,
   NF_UDP_OPTIONS* options);
  NF_STATUS (*udpSetConnectionState)(ENDPOINT_ID id, int32_t suspended);
} PFEvents;

/* The table the connection layer calls the protocol filters through (pfc_getNFEventHandler
 * gives it to nf_init): connection events, data arriving from either side, and readiness of
 * either side to take more (tcpCanReceive: all that was posted towards the application went).
 * tcpSend carries what the application sent, tcpReceive what the remote side sent; the program
 * passes them on with nf_tcpPostSend and nf_tcpPostReceive. A length of 0 means that side has
 * finished sending; posting a length of 0 finishes the direction once what was posted before has
 * gone. One endpoint's calls come in order, on one thread at a time. */
typedef struct NF_EventHandler {
  void (*threadStart)(void);
  void (*threadEnd)(void);
  void (*tcpConnectRequest)(ENDPOINT_ID id, NF_TCP_CONN_INFO* info);
  void (*tcpConnected)(ENDPOINT_ID id, NF_TCP_CONN_INFO* info);
  void (*tcpClosed)(ENDPOINT_ID id, NF_TCP_CONN_INFO* info);
  void (*tcpReceive)(ENDPOINT_ID id, const char* buffer, int32_t length);
  void (*tcpSend)(ENDPOINT_ID id, const char* buffer, int32_t length);
  void (*tcpCanReceive)(ENDPOINT_ID id);
  void (*tcpCanSend)(ENDPOINT_ID id);
  void (*udpCreated)(ENDPOINT_ID id, NF_UDP_CONN_INFO* info);
  void (*udpConnectRequest)(ENDPOINT_ID id, NF_UDP_CONN_REQUEST* request);
  void (*udpClosed)(ENDPOINT_ID id, NF_UDP_CONN_INFO* info);
  void (*udpReceive)(ENDPOINT_ID id, const uint8_t* remoteAddress, const char* buffer,
                     int32_t length, NF_UDP_OPTIONS* options);
  void (*udpSend)(ENDPOINT_ID id, const uint8_t* remoteAddress, const char* buffer, int32_t length,
                  NF_UDP_OPTIONS* options);
  void (*udpCanReceive)(ENDPOINT_ID id);
  void (*udpCanSend)(ENDPOINT_ID id);
} NF_EventHandler;

/* ---- libveqnetworkdrv.so ---- */

void nf_adjustProcessPriviledges(void);
NF_STATUS nf_registerDriver(const char* driverName);
NF_STATUS nf_unRegisterDriver(const char* driverName);
void nf_setOptions(uint32_t threadCount, uint32_t flags);
NF_STATUS nf_init(const char* driverName, NF_EventHandler* handler);
void nf_free(void);

/* Empties the rule list. */
NF_STATUS nf_deleteRules(void);
/* Copies the rule into the list, at its head when toHead is not 0, else at its tail. */
NF_STATUS nf_addRuleEx(const NF_RULE_EX* rule, int32_t toHead);
NF_STATUS nf_setTCPTimeout(uint32_t timeout);

NF_STATUS nf_tcpPostSend(ENDPOINT_ID id, const char* buffer, int32_t length);
NF_STATUS nf_tcpPostReceive(ENDPOINT_ID id, const char* buffer, int32_t length);
NF_STATUS nf_tcpSetConnectionState(ENDPOINT_ID id, int32_t suspended);
NF_STATUS nf_tcpDisableFiltering(ENDPOINT_ID id);
NF_STATUS nf_tcpClose(ENDPOINT_ID id);
NF_STATUS nf_udpPostSend(ENDPOINT_ID id, const uint8_t* remoteAddress, const char* buffer,
                         int32_t length, NF_UDP_OPTIONS* options);
NF_STATUS nf_udpPostReceive(ENDPOINT_ID id, const uint8_t* remoteAddress, const char* buffer,
                            int32_t length, NF_UDP_OPTIONS* options);
NF_STATUS nf_udpSetConnectionState(ENDPOINT_ID id, int32_t suspended);

/* The full executable path of a process, zero-terminated, in at most `length` units. */
bool nf_getProcessNameW(uint32_t processId, char16_t* buffer, uint32_t length);
/* Fills at most `capacity` entries; answers how many TCP connections there are. */
uint32_t nf_getTcpEndpoints(NF_TCP_ENDPOINT* endpoints, uint32_t capacity);
/* The kit's own answer for a host name that explicit-proxy clients ask for; either address
 * may be NULL or empty. */
NF_STATUS nf_setHostOverride(const char* name, const char* ipv4, const char* ipv6);
/* Whether a live connection's socket towards its remote side has these two ends (socket address
 * blobs: its own, the remote's), and then the connection's user (as NF_TCP_CONN_INFO.userId) in
 * *userId. A server the kit connected to learns that a connection is the kit's, and whose
 * application is behind it: no other socket can have both ends while the kit's is open. */
bool nf_getTcpUpstreamUser(const uint8_t* localAddress, const uint8_t* remoteAddress,
                           uint32_t* userId);

/* ---- libveqnetfilterdrv.so ---- */

bool pfc_init(PFEvents* events, const char* folder);
void pfc_free(void);
NF_EventHandler* pfc_getNFEventHandler(void);
void pfc_setExceptionsTimeout(int32_t kind, uint64_t seconds);
void pfc_deleteExceptions(int32_t kind);
/* Drops the kind's exceptions of the user's programs (and what lengthens their next one). */
void pfc_deleteUserExceptions(int32_t kind, uint32_t userId);
void pfc_setRootSSLCertImportFlags(uint32_t flags);
bool pfc_setRootSSLCertSubject(const char* subject);
void pfc_waitForImportCompletion(void);
bool pfc_addFilter(ENDPOINT_ID id, int32_t type, uint32_t flags, int32_t position,
                   int32_t baseType);
bool pfc_postObject(ENDPOINT_ID id, PFObject* object);
bool pfc_canDisableFiltering(ENDPOINT_ID id);
/* Holds back (PF_STREAM_HOLD) or lets go (PF_STREAM_GO) the site's answer on one HTTP/2 stream
 * of the connection: while held, what the stream received is not given back to the site's
 * window, so the site sends at most that window more; the connection's other streams flow on.
 * PF_STREAM_END ends the answer: the site's stream cancelled, the application's reset. Callable
 * from any thread, it never waits for the connection; one connection's calls take effect in the
 * order they were made. False when there is no such connection. */
bool pfc_setStreamState(ENDPOINT_ID id, int32_t streamId, int32_t suspended);
/* Decodes the stream in place by the object's Content-Encoding lines, every coding of them in
 * reverse order (gzip or x-gzip, deflate in zlib or raw form, br, zstd; identity is none). False,
 * with the stream unchanged, when there is no such coding, nothing decodes or it would decode to
 * more than 32 MiB; a truncated input leaves what decoded. */
bool pfc_unzipStream(PFObject* object, int32_t streamIndex);

/* A new object of the type with `streamCount` empty streams; NULL when out of memory. */
PFObject* PFObject_create(int32_t type, int32_t streamCount);
void PFObject_addRef(PFObject* object);
/* Drops one reference; the last frees the object and its streams. */
void PFObject_release(PFObject* object);
void PFObject_free(PFObject* object); /* the same as PFObject_release */
int32_t PFObject_getType(PFObject* object);
/* The stream at the index, NULL when there is none; valid while the object lives. */
PFStream* PFObject_getStream(PFObject* object, int32_t index);
/* A new object with copies of every stream. */
PFObject* PFObject_clone(PFObject* object);

uint64_t PFStream_size(PFStream* stream);
/* Moves the position, kept within 0 and the size; answers the new position. */
uint64_t PFStream_seek(PFStream* stream, int64_t offset, int32_t origin);
/* Reads up to `length` bytes at the position; answers how many were read. */
uint32_t PFStream_read(PFStream* stream, void* buffer, uint32_t length);
/* Writes at the position, overwriting and growing; answers how many were written. */
uint32_t PFStream_write(PFStream* stream, const void* buffer, uint32_t length);
/* Empties the stream. */
bool PFStream_reset(PFStream* stream);
/* Cuts the stream at the position. */
bool PFStream_setEndOfStream(PFStream* stream);

#ifdef __cplusplus
}
#endif
