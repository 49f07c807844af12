#pragma once
// Inside of a splice pipe, shared by the pipe and completion-port units.
#include <atomic>

#include "SplicePipe.h"

struct PipeObject {
  int readFd = -1;
  int writeFd = -1;
  std::atomic<int> references{1};
};
