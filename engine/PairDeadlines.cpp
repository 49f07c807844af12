/*
 * Orders the pairs by deadlineFiled, while deadline holds the time really wanted; Set lets the
 * second run ahead and TakeDue brings them level again. deadlineIndex is the heap place plus one,
 * so 0 means not in the heap, and Place keeps it in step with each move.
 */
#include "PairDeadlines.h"

#include "IoContext.h"

void CPairDeadlines::Place(uint32_t index, IO_CONTEXT* client) {
  m_heap[index] = client;
  client->deadlineIndex = index + 1;
}

void CPairDeadlines::SiftUp(uint32_t index) {
  IO_CONTEXT* moving = m_heap[index];
  while (index > 0) {
    uint32_t parent = (index - 1) / 2;
    if (m_heap[parent]->deadlineFiled <= moving->deadlineFiled) break;
    Place(index, m_heap[parent]);
    index = parent;
  }
  // Needed even when nothing moved: it gives an entry just pushed by Set its deadlineIndex.
  Place(index, moving);
}

void CPairDeadlines::SiftDown(uint32_t index) {
  IO_CONTEXT* moving = m_heap[index];
  auto size = static_cast<uint32_t>(m_heap.size());
  for (;;) {
    uint32_t child = 2 * index + 1;
    if (child >= size) break;
    if (child + 1 < size && m_heap[child + 1]->deadlineFiled < m_heap[child]->deadlineFiled) {
      ++child;
    }
    if (moving->deadlineFiled <= m_heap[child]->deadlineFiled) break;
    Place(index, m_heap[child]);
    index = child;
  }
  Place(index, moving);
}

void CPairDeadlines::Set(IO_CONTEXT* client, int64_t due) {
  if (due == 0) {
    Remove(client);
    return;
  }
  client->deadline = due;
  if (client->deadlineIndex == 0) {
    client->deadlineFiled = due;
    m_heap.push_back(client);
    SiftUp(static_cast<uint32_t>(m_heap.size() - 1));
  } else if (due < client->deadlineFiled) {
    client->deadlineFiled = due;
    SiftUp(client->deadlineIndex - 1);
  }
}

void CPairDeadlines::Remove(IO_CONTEXT* client) {
  client->deadline = 0;
  if (client->deadlineIndex == 0) return;
  uint32_t index = client->deadlineIndex - 1;
  client->deadlineIndex = 0;
  IO_CONTEXT* last = m_heap.back();
  m_heap.pop_back();
  if (last == client) return;
  Place(index, last);
  SiftDown(index);
  // The last entry may come from another branch, so it may belong below or above the gap; at most
  // one of the sifts moves it. Its index is read afresh because SiftDown may have changed it.
  SiftUp(last->deadlineIndex - 1);
}

int64_t CPairDeadlines::WaitBefore(int64_t now, int64_t cap) const {
  if (m_heap.empty()) return cap;
  int64_t left = m_heap[0]->deadlineFiled - now;
  return left <= 0 ? 0 : left < cap ? left : cap;
}

IO_CONTEXT* CPairDeadlines::TakeDue(int64_t now) {
  while (!m_heap.empty() && m_heap[0]->deadlineFiled <= now) {
    IO_CONTEXT* top = m_heap[0];
    // Filed at 1000 and since moved to 1500, a pair at the top when now is 1000 is filed again at
    // 1500 and not returned.
    if (top->deadline > top->deadlineFiled) {
      // Moved later since it was filed: filed again under its real time.
      top->deadlineFiled = top->deadline;
      SiftDown(0);
      continue;
    }
    Remove(top);
    return top;
  }
  return nullptr;
}
