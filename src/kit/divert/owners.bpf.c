// Who made each TCP connection to the kit (connection_owners.h says the contract): noted as the
// client connects, keyed by both ends as the kit will see them when it accepts, so that the kit
// reads the owner whether or not the client is still there.

#include <linux/bpf.h>
#include <linux/if_ether.h>
#include <linux/in.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_endian.h>
#include <bpf/bpf_core_read.h>

#include "kit/divert/divert_shared.h"

char LICENSE[] SEC("license") = "Dual BSD/GPL";

// Only what is read of the kernel's types; libbpf finds the offsets in the kernel's BTF.
typedef struct {
  unsigned int val;
} kuid_t;
typedef struct {
  unsigned int val;
} kgid_t;
struct cred {
  kuid_t fsuid;
  kgid_t fsgid;
} __attribute__((preserve_access_index));
struct task_struct {
  const struct cred* cred;
} __attribute__((preserve_access_index));

// The network namespace the kit listens in (0 where the kernel does not tell it): a connection in
// another one never reaches this kit.
const volatile __u64 netns_cookie = 0;
// The mark transparent mode gives a listed program's sockets (0: the mode is off).
const volatile __u32 divert_mark = 0;

// The ports the kit listens on, written before the programs are attached.
struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, 64);
  __type(key, __u16);
  __type(value, __u8);
} kit_ports SEC(".maps");

// The connecting process of each socket that connects, with the ids it ran as, until the socket
// goes. Its user is the socket's, filled in as the connection leaves.
struct {
  __uint(type, BPF_MAP_TYPE_SK_STORAGE);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, int);
  __type(value, struct veq_owner);
} connecting SEC(".maps");

// The connections the kit has not taken yet; the oldest go first when it is full.
struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, VEQ_OWNERS_SIZE);
  __type(key, struct veq_connection);
  __type(value, struct veq_owner);
} connection_owners SEC(".maps");

// Where the client's ids are kept until its first packet: the kernel gives a socket the
// file-system user of the thread that makes it, and the thread that connects is the process.
static void note_connecting(struct bpf_sock* sock) {
  if (sock == NULL || sock->protocol != IPPROTO_TCP) return;
  struct veq_owner* owner = bpf_sk_storage_get(&connecting, sock, 0, BPF_SK_STORAGE_GET_F_CREATE);
  if (owner == NULL) return;
  struct task_struct* task = (struct task_struct*)bpf_get_current_task();
  owner->process = bpf_get_current_pid_tgid() >> 32;
  owner->user = BPF_CORE_READ(task, cred, fsuid.val);
  owner->group = BPF_CORE_READ(task, cred, fsgid.val);
}

// A connection the kit may take: diverted, or to one of its ports. Every other connect of the
// machine passes with these tests alone. (One another tool translates to a kit port is looked for
// in /proc.)
static int may_reach_kit(struct bpf_sock_addr* address) {
  if (netns_cookie != 0 && bpf_get_netns_cookie(address) != netns_cookie) return 0;
  struct bpf_sock* sock = address->sk;
  if (sock == NULL) return 0;
  if (divert_mark != 0 && sock->mark == divert_mark) return 1;
  const __u16 port = bpf_ntohs((__u16)address->user_port);
  return bpf_map_lookup_elem(&kit_ports, &port) != NULL;
}

SEC("cgroup/connect4")
int note_connect4(struct bpf_sock_addr* address) {
  if (may_reach_kit(address)) note_connecting(address->sk);
  return 1;  // the connection is always allowed
}

SEC("cgroup/connect6")
int note_connect6(struct bpf_sock_addr* address) {
  if (may_reach_kit(address)) note_connecting(address->sk);
  return 1;
}

// Both ends of the packet's connection; false when it is no first packet of a TCP connection to
// one of the kit's ports.
static int read_ends(struct __sk_buff* skb, struct veq_connection* ends) {
  __u32 tcp = 0;
  if (skb->protocol == bpf_htons(ETH_P_IP)) {
    __u8 head[20];
    if (bpf_skb_load_bytes(skb, 0, head, sizeof(head)) != 0 || head[9] != IPPROTO_TCP) return 0;
    tcp = (head[0] & 0x0f) * 4;
    ends->client[10] = ends->client[11] = 0xff;
    ends->server[10] = ends->server[11] = 0xff;
    __builtin_memcpy(&ends->client[12], &head[12], 4);
    __builtin_memcpy(&ends->server[12], &head[16], 4);
  } else if (skb->protocol == bpf_htons(ETH_P_IPV6)) {
    __u8 head[40];
    if (bpf_skb_load_bytes(skb, 0, head, sizeof(head)) != 0 || head[6] != IPPROTO_TCP) return 0;
    tcp = 40;
    __builtin_memcpy(ends->client, &head[8], 16);
    __builtin_memcpy(ends->server, &head[24], 16);
  } else {
    return 0;
  }
  __u8 ports[14];
  if (bpf_skb_load_bytes(skb, tcp, ports, sizeof(ports)) != 0) return 0;
  const __u8 flags = ports[13];
  if ((flags & 0x12) != 0x02) return 0;  // SYN without ACK
  ends->client_port = (__u16)(ports[0] << 8 | ports[1]);
  ends->server_port = (__u16)(ports[2] << 8 | ports[3]);
  return bpf_map_lookup_elem(&kit_ports, &ends->server_port) != NULL;
}

SEC("cgroup_skb/egress")
int note_owner(struct __sk_buff* skb) {
  // Only a connecting socket sends a first packet; every other packet costs these tests alone.
  struct bpf_sock* sock = skb->sk;
  if (sock == NULL) return 1;
  sock = bpf_sk_fullsock(sock);
  if (sock == NULL || sock->protocol != IPPROTO_TCP || sock->state != BPF_TCP_SYN_SENT) return 1;
  const struct veq_owner* noted = bpf_sk_storage_get(&connecting, sock, 0, 0);
  if (noted == NULL) return 1;
  struct veq_connection ends = {};
  if (!read_ends(skb, &ends)) return 1;
  // The packet as it leaves, after address translation: the kit's view of the connection.
  struct veq_owner owner = {noted->process, bpf_get_socket_uid(skb), 0, 0};
  if (noted->user == owner.user) {
    owner.group = noted->group;
    owner.has_group = 1;
  }
  bpf_map_update_elem(&connection_owners, &ends, &owner, BPF_ANY);
  return 1;  // the packet always leaves
}
