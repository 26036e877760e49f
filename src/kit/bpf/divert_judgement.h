#pragma once
// What the kernel side and the kit share: a process's judgement, as the kit writes it in the
// kernel's map, and the map's size.

#define VEQ_DIVERT_MAX_PROCESSES 65536

enum veq_judgement {
  VEQ_UNLISTED = 0,    // no rule may filter its connections: never diverted
  VEQ_MAY_FILTER = 1,  // diverted
  VEQ_UNJUDGED = 2,    // it ran another program and the kit has not judged it yet: diverted
};
