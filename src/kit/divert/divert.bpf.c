// Transparent mode's kernel side (divert.h says the whole contract): marks the TCP and UDP sockets
// of listed processes as they are made, so that the kit's nftables table diverts only those.
// A process is listed when the program it runs as is: the file it executes, or a listed script
// by the path given to exec (its interpreter is the file executed), or, once listed, what listed
// it, across its own execs and in its children. Everything is decided here, as the process
// starts; the kit only keeps the list.

#include <linux/bpf.h>
#include <linux/in.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>
#include <bpf/bpf_core_read.h>

#include "kit/divert/divert_shared.h"

// The address families, which no kernel header a BPF program can include defines.
#define VEQ_AF_INET 2
#define VEQ_AF_INET6 10

char LICENSE[] SEC("license") = "Dual BSD/GPL";

// Only what is read of the kernel's types; libbpf finds the offsets in the kernel's BTF.
typedef struct {
  int counter;
} atomic_t;
struct super_block {
  unsigned int s_dev;
} __attribute__((preserve_access_index));
struct inode {
  unsigned long i_ino;
  struct super_block* i_sb;
} __attribute__((preserve_access_index));
struct file {
  struct inode* f_inode;
} __attribute__((preserve_access_index));
struct linux_binprm {
  struct file* file;
  const char* filename;  // as given to exec
  const char* interp;    // the same pointer unless a script named its interpreter
} __attribute__((preserve_access_index));
struct mm_struct {
  struct file* exe_file;
} __attribute__((preserve_access_index));
struct signal_struct {
  atomic_t live;
} __attribute__((preserve_access_index));
struct task_struct {
  int tgid;
  struct signal_struct* signal;
  struct mm_struct* mm;
} __attribute__((preserve_access_index));

// Set by the kit before the programs load.
const volatile __u32 divert_mark = 0;
// The cookie of the network namespace whose table diverts the marked sockets; 0 where the kernel
// does not tell it. A socket made in another namespace (a container's, another kit's) is left as
// it is: no table of this kit's sees it, and the other kit's mark must stand.
const volatile __u64 netns_cookie = 0;
// The kit's own process, never listed: its upstream connections must not come back to it.
const volatile __u32 kit_process = 0;

// Whether a file the list does not name is listed (the kit writes it with the list).
__u32 others_listed = 0;

// The list: each program it names, listed (1) or not (0): a file, or a script's path by its
// number in listed_scripts (device 0, which no file system has).
struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, VEQ_LIST_SIZE);
  __type(key, struct veq_file);
  __type(value, __u32);
} listed_files SEC(".maps");

// The paths the list names, each with its number.
struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, VEQ_LIST_SIZE);
  __type(key, char[VEQ_PATH_SIZE]);
  __type(value, __u32);
} listed_scripts SEC(".maps");

// The file each process runs as, by process (thread group) id, from its fork or exec until its
// last thread ends. Sized by the kit; a process it cannot hold is judged by its executable.
struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, 1);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, __u32);
  __type(value, struct veq_file);
} process_files SEC(".maps");

// Notices to the kit (enum veq_notice).
struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, 4096);
} notices SEC(".maps");

static struct veq_file file_of(struct file* file) {
  struct veq_file known = {0, 0, 0};
  struct inode* inode = BPF_CORE_READ(file, f_inode);
  if (inode == NULL) return known;
  known.inode = BPF_CORE_READ(inode, i_ino);
  known.device = BPF_CORE_READ(inode, i_sb, s_dev);
  return known;
}

static int is_listed(const struct veq_file* file) {
  const __u32* listed = bpf_map_lookup_elem(&listed_files, file);
  return listed != NULL ? *listed != 0 : others_listed != 0;
}

static void keep_file(__u32 process, const struct veq_file* file) {
  if (bpf_map_update_elem(&process_files, &process, file, BPF_ANY) == 0) return;
  __u32 notice = VEQ_STORE_FULL;
  bpf_ringbuf_output(&notices, &notice, sizeof(notice), 0);
}

// What a process runs as: a script named by a listed path as that path, anything else as the
// file executed.
static struct veq_file program_of(struct linux_binprm* bprm) {
  struct veq_file ran = file_of(BPF_CORE_READ(bprm, file));
  const char* named = BPF_CORE_READ(bprm, filename);
  if (BPF_CORE_READ(bprm, interp) == named) return ran;
  char path[VEQ_PATH_SIZE] = {};
  if (bpf_probe_read_kernel_str(path, sizeof(path), named) <= 0) return ran;
  const __u32* number = bpf_map_lookup_elem(&listed_scripts, path);
  if (number == NULL) return ran;
  const struct veq_file script = {*number, 0, 0};
  return script;
}

SEC("tp_btf/sched_process_exec")
int BPF_PROG(judge_exec, struct task_struct* task, int old_pid, struct linux_binprm* bprm) {
  const __u32 process = BPF_CORE_READ(task, tgid);
  // A listed process stays listed as what it was: a listed wrapper's program is listed.
  const struct veq_file* before = bpf_map_lookup_elem(&process_files, &process);
  if (before != NULL && is_listed(before)) return 0;
  const struct veq_file ran = program_of(bprm);
  keep_file(process, &ran);
  return 0;
}

SEC("tp_btf/sched_process_fork")
int BPF_PROG(inherit_file, struct task_struct* parent, struct task_struct* child) {
  const __u32 parentProcess = BPF_CORE_READ(parent, tgid);
  const __u32 childProcess = BPF_CORE_READ(child, tgid);
  if (parentProcess == childProcess) return 0;  // a new thread
  const struct veq_file* file = bpf_map_lookup_elem(&process_files, &parentProcess);
  if (file == NULL) return 0;  // the child is judged by its executable, as its parent is
  const struct veq_file inherited = *file;
  keep_file(childProcess, &inherited);
  return 0;
}

SEC("tp_btf/sched_process_exit")
int BPF_PROG(forget_process, struct task_struct* task) {
  // Only the last thread's end is the process's: a leader thread may end before the others.
  if (BPF_CORE_READ(task, signal, live.counter) != 0) return 0;
  const __u32 process = BPF_CORE_READ(task, tgid);
  bpf_map_delete_elem(&process_files, &process);
  return 0;
}

SEC("cgroup/sock_create")
int mark_listed(struct bpf_sock* sock) {
  const int inet = sock->family == VEQ_AF_INET || sock->family == VEQ_AF_INET6;
  if (!inet || (sock->protocol != IPPROTO_TCP && sock->protocol != IPPROTO_UDP)) return 1;
  if (netns_cookie != 0 && bpf_get_netns_cookie(sock) != netns_cookie) return 1;
  const __u32 process = bpf_get_current_pid_tgid() >> 32;
  if (process == kit_process) return 1;
  const struct veq_file* kept = bpf_map_lookup_elem(&process_files, &process);
  struct veq_file file;
  if (kept != NULL) {
    file = *kept;
  } else {
    // Started before the kit, or not held: its executable decides.
    struct task_struct* task = (struct task_struct*)bpf_get_current_task();
    file = file_of(BPF_CORE_READ(task, mm, exe_file));
  }
  if (is_listed(&file)) sock->mark = divert_mark;
  return 1;  // the socket is always allowed
}
