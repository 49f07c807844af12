#pragma once
// The deadlines of one loop's pairs: a binary min-heap of client contexts,
// each with at most one place in it (IO_CONTEXT::deadlineIndex). A
// deadline moved later is only written down, and the heap is put right
// when the earlier time it is filed under comes: a pair that moves
// its deadline on every operation costs no sifting.
//
//   index:  0 | 1  2 | 3  4  5  6 | ...   the earliest filed at 0;
//   parent of i: (i - 1) / 2, filed no later than i
//
// The loop's thread only.
#include <cstdint>
#include <vector>

struct IO_CONTEXT;

class CPairDeadlines {
 public:
  // Sets the pair's deadline (0 removes it).
  void Set(IO_CONTEXT* client, int64_t due);
  void Remove(IO_CONTEXT* client);
  // Milliseconds until the earliest filed time, at most `cap`; 0 when due.
  int64_t WaitBefore(int64_t now, int64_t cap) const;
  // The next pair whose deadline has come by `now`, taken out of the heap;
  // null when there is none.
  IO_CONTEXT* TakeDue(int64_t now);
  bool Empty() const { return m_heap.empty(); }

 private:
  void Place(uint32_t index, IO_CONTEXT* client);
  void SiftUp(uint32_t index);
  void SiftDown(uint32_t index);
  std::vector<IO_CONTEXT*> m_heap;
};
