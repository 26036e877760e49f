// Transparent mode's kernel side: marks the TCP and UDP sockets of the processes the kit has judged "may
// be filtered" (or not judged yet) as they are made, so that its nftables table diverts only
// those; and keeps the judgements in step with the processes: a child inherits its parent's, a
// process that runs another program waits for the kit's new one, a process that ends leaves.

#include <linux/bpf.h>
#include <linux/in.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>
#include <bpf/bpf_core_read.h>

#include "kit/bpf/divert_judgement.h"

// The address families, which no kernel header a BPF program can include defines.
#define VEQ_AF_INET 2
#define VEQ_AF_INET6 10

char LICENSE[] SEC("license") = "Dual BSD/GPL";

// Only what is read of the kernel's task; libbpf finds the offsets in the kernel's BTF.
struct task_struct {
  int pid;
  int tgid;
} __attribute__((preserve_access_index));

// Set by the kit before the programs load.
const volatile __u32 divert_mark = 0;
// The cookie of the network namespace whose table diverts the marked sockets; 0 where the kernel
// does not tell it. A socket made in another namespace (a container's, another kit's) is left as
// it is: no table of this kit's sees it, and the other kit's mark must stand.
const volatile __u64 netns_cookie = 0;

// Exec events the ring buffer could not take: the kit then judges every process again.
__u64 lost_events = 0;

struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, VEQ_DIVERT_MAX_PROCESSES);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, __u32);    // the process (thread group) id
  __type(value, __u32);  // enum veq_judgement
} judgements SEC(".maps");

// The processes the kit must judge: each a __u32 process id.
struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, 256 * 1024);
} to_judge SEC(".maps");

static void ask_kit(__u32 tgid) {
  if (bpf_ringbuf_output(&to_judge, &tgid, sizeof(tgid), 0) != 0) {
    __sync_fetch_and_add(&lost_events, 1);
  }
}

SEC("cgroup/sock_create")
int mark_divert(struct bpf_sock* sock) {
  const int inet = sock->family == VEQ_AF_INET || sock->family == VEQ_AF_INET6;
  if (!inet || (sock->protocol != IPPROTO_TCP && sock->protocol != IPPROTO_UDP)) return 1;
  if (netns_cookie != 0 && bpf_get_netns_cookie(sock) != netns_cookie) return 1;
  const __u32 tgid = bpf_get_current_pid_tgid() >> 32;
  const __u32* judgement = bpf_map_lookup_elem(&judgements, &tgid);
  // A process the kit never heard of is diverted: the kit judges it by its connection.
  if (judgement == 0 || *judgement != VEQ_UNLISTED) sock->mark = divert_mark;
  return 1;  // the socket is always allowed
}

SEC("tp_btf/sched_process_fork")
int BPF_PROG(inherit_judgement, struct task_struct* parent, struct task_struct* child) {
  const __u32 parentGroup = BPF_CORE_READ(parent, tgid);
  const __u32 childGroup = BPF_CORE_READ(child, tgid);
  if (parentGroup == childGroup) return 0;  // a new thread
  const __u32* judgement = bpf_map_lookup_elem(&judgements, &parentGroup);
  if (judgement == 0) {
    // A judgement left by an earlier process of the id must not pass to this one.
    bpf_map_delete_elem(&judgements, &childGroup);
    return 0;
  }
  const __u32 inherited = *judgement;
  bpf_map_update_elem(&judgements, &childGroup, &inherited, BPF_ANY);
  // A parent still waiting for its judgement gets it alone: its child must be asked about too.
  if (inherited == VEQ_UNJUDGED) ask_kit(childGroup);
  return 0;
}

SEC("tp_btf/sched_process_exec")
int BPF_PROG(judge_again, struct task_struct* task) {
  const __u32 tgid = BPF_CORE_READ(task, tgid);
  const __u32 unjudged = VEQ_UNJUDGED;
  bpf_map_update_elem(&judgements, &tgid, &unjudged, BPF_ANY);
  ask_kit(tgid);
  return 0;
}

SEC("tp_btf/sched_process_exit")
int BPF_PROG(forget_process, struct task_struct* task) {
  const __u32 tgid = BPF_CORE_READ(task, tgid);
  if (BPF_CORE_READ(task, pid) != (int)tgid) return 0;  // a thread of a process that goes on
  bpf_map_delete_elem(&judgements, &tgid);
  return 0;
}
