#include "PairRecords.h"

#include "RelayServer.h"

const char* PairEndText(int32_t reason) {
  switch (reason) {
    case PAIR_END_CLIENT_CLOSED: return "client closed";
    case PAIR_END_SERVER_CLOSED: return "server closed";
    case PAIR_END_TIMEOUT: return "idle time-out";
    case PAIR_END_RESET: return "reset";
    case PAIR_END_FILTERED: return "refused by the filter";
    case PAIR_END_OVER_LIMIT: return "over the limit";
    case PAIR_END_CONNECT_FAILED: return "connect failed";
    case PAIR_END_PROXY_REFUSED: return "proxy refused";
    case PAIR_END_STOPPED: return "stopped";
    case PAIR_END_CLOSED_BY_USER: return "closed by the user";
    default: return "ended";
  }
}

const char* PairPhaseText(int32_t phase) {
  switch (phase) {
    case PAIR_PHASE_CONNECTING: return "connecting";
    case PAIR_PHASE_HANDSHAKE: return "proxy handshake";
    case PAIR_PHASE_CLIENT_TURN: return "client's turn";
    case PAIR_PHASE_SERVER_TURN: return "server's turn";
    case PAIR_PHASE_RELAYING: return "relaying";
    case PAIR_PHASE_HALF_CLOSED: return "half-closed";
    default: return "?";
  }
}

int CRelayServer::SnapshotPairs(PAIR_INFO*, int) { return 0; }

int CRelayServer::TakeEndedPairs(ENDED_PAIR*, int) { return 0; }

bool CRelayServer::CloseOnePair(uint64_t) { return false; }
