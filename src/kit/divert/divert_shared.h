#pragma once
// What the kernel programs (divert.bpf.c) and the kit share, in C for both compilers.

// A file as the kernel knows it: its inode number and its file system's device (the kernel's
// own encoding, major << 20 | minor, as /proc/self/mountinfo shows it).
struct veq_file {
  unsigned long long inode;
  unsigned int device;
  unsigned int unused;  // zero: the whole struct is a map key
};

// How many programs the list names at most, and the longest script path it holds, with its
// terminating zero.
#define VEQ_LIST_SIZE 4096
#define VEQ_PATH_SIZE 256

// What the kernel program tells the kit, one record each.
enum veq_notice {
  VEQ_STORE_FULL = 1,  // a process's program could not be stored: it is judged by its executable
};
