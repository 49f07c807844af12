#pragma once
// Manual-reset events and the bounded wait for either of two.
// An event stays signalled until it is reset; every wait on a signalled
// event returns at once. Any thread may set, reset or wait.
#include <cstdint>

using EVENT = struct EventObject*;

enum : uint32_t { WAIT_INFINITE = 0xFFFFFFFFu };
enum : int { WAIT_RESULT_FIRST = 0, WAIT_RESULT_SECOND = 1, WAIT_RESULT_TIMEOUT = 258 };

// A pollable event also owns a descriptor that is readable while it is
// signalled, so it can be waited on beside a socket (EventPollDescriptor).
EVENT EventCreate(bool pollable = false);
void EventClose(EVENT event);
void EventSet(EVENT event);
void EventReset(EVENT event);
int EventPollDescriptor(EVENT event);

// Waits until `first` or `second` (may be null) is signalled, at most
// `timeoutMs`. Returns WAIT_RESULT_FIRST, WAIT_RESULT_SECOND (the first one
// wins when both are set) or WAIT_RESULT_TIMEOUT.
int EventWaitEither(EVENT first, EVENT second, uint32_t timeoutMs);
