/*
 * Looks up the fixed settings of a protocol in a constant table. The rows are shared and never
 * change, so the reference handed back stays valid while the program runs.
 */
#include "ProtocolTraits.h"

#include "MessageTrack.h"
#include "PairRecords.h"
#include "RelayServer.h"
#include "States.h"

namespace {

constexpr PROTOCOL_TRAITS ROWS[] = {
    // protocol, start, first phase, follow, full duplex, shows refusal, rewrites
    {PROTOCOL_HTTP, STATE_START_HTTP, PAIR_PHASE_CLIENT_TURN, FOLLOW_HTTP, false, true, true},
    {PROTOCOL_SMTP, STATE_START_MAIL, PAIR_PHASE_CONNECTING, FOLLOW_SMTP, false, true, false},
    {PROTOCOL_POP3, STATE_START_MAIL, PAIR_PHASE_CONNECTING, FOLLOW_POP3, false, true, false},
    {PROTOCOL_TCP, STATE_START_TCP, PAIR_PHASE_CONNECTING, FOLLOW_NONE, true, false, false},
};
// Stands outside ROWS, so the search never compares its -1; TraitsOf falls back to it when no row
// matches.
constexpr PROTOCOL_TRAITS IDLE = {-1, STATE_START_IDLE, PAIR_PHASE_CONNECTING, FOLLOW_NONE,
                                  false, true, false};

}  // namespace

const PROTOCOL_TRAITS& TraitsOf(int32_t protocol) {
  for (const PROTOCOL_TRAITS& row : ROWS) {
    if (row.protocol == protocol) return row;
  }
  return IDLE;
}
