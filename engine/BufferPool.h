#pragma once
// The data buffers of one loop's pairs. A side holds one only while bytes
// are in it: a receive takes it when bytes come (through the port's
// BUFFER_SOURCE), and the side gives it back when its next receive begins.
// Each buffer has the 16 bytes of the side's tail before it:
//
//   | tail (16) | data: buffer + rewrite room + 16 |
//               ^ the pointer handed out
//
// The loop's thread only.
#include <cstdint>
#include <vector>

#include "CompletionPort.h"

class CBufferPool {
 public:
  CBufferPool() = default;
  CBufferPool(const CBufferPool&) = delete;
  CBufferPool& operator=(const CBufferPool&) = delete;
  ~CBufferPool();

  // Data bytes of each buffer (the tail comes on top); before the first Take.
  void SetSize(uint32_t dataBytes) { m_dataBytes = dataBytes; }
  // Null when no memory is left.
  char* Take();
  void Give(char* data);
  BUFFER_SOURCE Source();

 private:
  uint32_t m_dataBytes = 0;
  std::vector<char*> m_idle;
};
