#pragma once
// Manual-reset events that can be waited on beside a socket: an event owns a
// descriptor that is readable exactly while it is signalled, so a poll on a
// socket and the event ends on whichever comes first. Any thread may set,
// reset or poll it.
#include <cstdint>

using EVENT = struct EventObject*;

enum : uint32_t { WAIT_INFINITE = 0xFFFFFFFFu };
// How a bounded wait on an operation or a connect ended: its own object
// first, the event second, or the time.
enum : int { WAIT_RESULT_FIRST = 0, WAIT_RESULT_SECOND = 1, WAIT_RESULT_TIMEOUT = 258 };

// Null when no descriptor is left (errno).
EVENT EventCreate();
void EventClose(EVENT event);
void EventSet(EVENT event);
void EventReset(EVENT event);
int EventPollDescriptor(EVENT event);
