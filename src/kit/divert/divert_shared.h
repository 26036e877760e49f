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

// A TCP connection to the kit as its first packet leaves the client (after the machine's address
// translation): both ends, IPv4 addresses as ::ffff:a.b.c.d, ports in host order.
struct veq_connection {
  unsigned char client[16];
  unsigned char server[16];
  unsigned short client_port;
  unsigned short server_port;
  unsigned int unused;  // zero: the whole struct is a map key
};

// Who made such a connection: the connecting process, its socket's user, and the group the
// process ran as when it ran as that user.
struct veq_owner {
  unsigned int process;
  unsigned int user;
  unsigned int group;
  unsigned int has_group;
};

// How many connections the kernel holds for the kit to take at once.
#define VEQ_OWNERS_SIZE 16384
