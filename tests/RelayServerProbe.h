#pragma once
// The tests' view of the engine's inside: what a test sets up or checks
// that no owner of the engine may touch.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "RelayServer.h"

struct RelayServerProbe {
  static std::atomic<int32_t>& Running(CRelayServer& relay) { return relay.m_running; }
  static std::atomic<int32_t>& Stopping(CRelayServer& relay) { return relay.m_stopping; }
  static std::atomic<int32_t>& ThreadsInPool(CRelayServer& relay) { return relay.m_threadsInPool; }
  static std::atomic<int32_t>& WaitingThreads(CRelayServer& relay) {
    return relay.m_waitingThreads;
  }
  static std::atomic<int32_t>& ActiveConnections(CRelayServer& relay) {
    return relay.m_activeConnections;
  }
  // The four byte totals in the counters' order.
  static std::atomic<uint64_t>* const* Totals(CRelayServer& relay) {
    static thread_local std::atomic<uint64_t>* totals[4];
    totals[0] = &relay.m_inboundBytesRead;
    totals[1] = &relay.m_inboundBytesSent;
    totals[2] = &relay.m_outboundBytesRead;
    totals[3] = &relay.m_outboundBytesSent;
    return totals;
  }

  static std::atomic<IO_CONTEXT*>* Slots(CRelayServer& relay) { return relay.m_slots.get(); }
  static std::mutex& PairLock(CRelayServer& relay) { return relay.m_pairLock; }
  static SOCKET ListenSocket(const CRelayServer& relay) { return relay.m_listenSocket.load(); }
  static bool HasLoops(const CRelayServer& relay) { return !relay.m_loops.empty(); }

  // The connection filter, as Start sets it up.
  static void ParseFilter(CRelayServer& relay, int32_t mode, const char* text) {
    relay.m_filterMode = mode;
    relay.ParseFilter(text);
  }
  static bool IsAllowed(const CRelayServer& relay, const Endpoint& client) {
    return relay.IsAllowed(client);
  }
  static int32_t FilterCount(const CRelayServer& relay) {
    return static_cast<int32_t>(relay.m_filterRules.size());
  }
  static const FILTER_RULE& FilterRule(const CRelayServer& relay, int32_t i) {
    return relay.m_filterRules[static_cast<size_t>(i)];
  }
};
