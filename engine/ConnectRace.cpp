// The race of connects to a name's addresses, on the pair's loop.
#include "ConnectRace.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "ErrorText.h"
#include "RelayLoop.h"
#include "RelayServer.h"
#include "States.h"

CONNECT_RACE* NewConnectRace() { return new (std::nothrow) CONNECT_RACE{}; }

void FreeConnectRace(CONNECT_RACE* race) { delete race; }

void CRelayServer::StartRace(IO_CONTEXT* client, IO_CONTEXT* remote, const Endpoint* addresses,
                             int count) {
  CONNECT_RACE* race = remote->race != nullptr ? remote->race : NewConnectRace();
  if (race == nullptr) {
    FailConnect(client, ENOMEM);
    return;
  }
  remote->race = race;
  race->count = std::min<int>(count, LOOKUP_MAX_ADDRESSES);
  std::copy(addresses, addresses + race->count, race->addresses);
  std::fill(std::begin(race->sockets), std::end(race->sockets), INVALID_SOCKET);
  race->started = 0;
  race->out = 0;
  race->over = 0;
  race->lastError = 0;
  race->giveUpAt = ActivityNow() + std::max<int64_t>(m_timeoutMs, 1);
  remote->state = STATE_CONNECT;
  // The race is the pair's one operation until it is over.
  NoteOperationPosted(remote);
  StartAttempts(client, remote);
  if (race->over == 0) WatchOtherSide(remote);
}

// Begins the next attempt; one that cannot begin is a failed attempt, and
// the one after it begins at once. With none left to begin and none out,
// the connect has failed.
void CRelayServer::StartAttempts(IO_CONTEXT* client, IO_CONTEXT* remote) {
  CONNECT_RACE* race = remote->race;
  while (race->started < race->count) {
    int index = race->started++;
    const Endpoint& to = race->addresses[index];
    client->remoteEnd = to;
    SOCKET socket = SocketCreate(to.family);
    if (socket == INVALID_SOCKET) {
      race->lastError = LastErrorCode();
      continue;
    }
    if (PortAssociate(client->loop->port, socket, RaceKeyOf(remote)) != 0) {
      race->lastError = LastErrorCode();
      SocketClose(socket);
      continue;
    }
    OVERLAPPED* record = &race->records[index];
    *record = OVERLAPPED{};
    ContextAddRef(remote);  // the attempt's packet
    if (SocketPostConnect(socket, to, record) != 0) {
      race->lastError = LastErrorCode();
      ContextRelease(remote);
      SocketClose(socket);
      continue;
    }
    race->sockets[index] = socket;
    ++race->out;
    race->nextAt = ActivityNow() + ATTEMPT_DELAY_MS;
    ArmRace(client, race);
    return;
  }
  if (race->out == 0) {
    race->over = 1;
    NoteOperationTaken(remote);
    FailConnect(client, race->lastError != 0 ? race->lastError : -1);
    return;
  }
  ArmRace(client, race);
}

void CRelayServer::ArmRace(IO_CONTEXT* client, const CONNECT_RACE* race) {
  int64_t due = race->giveUpAt;
  if (race->started < race->count) due = std::min(due, race->nextAt);
  SetDeadline(client, due);
}

void CRelayServer::OnAttempt(IO_CONTEXT* remote, int index, bool failed, int error) {
  CONNECT_RACE* race = remote->race;
  --race->out;
  SOCKET socket = race->sockets[index];
  race->sockets[index] = INVALID_SOCKET;
  IO_CONTEXT* client = remote->clientSide;
  if (race->over != 0 || remote->pairClosed != 0 || client == nullptr) {
    // Closed when another won or the pair ended; its failure came back.
    SocketClose(socket);
    return;
  }
  if (failed) {
    race->lastError = error;
    SocketClose(socket);
    StartAttempts(client, remote);
    return;
  }
  if (PortRekey(socket, reinterpret_cast<uintptr_t>(remote)) != 0) {
    race->lastError = LastErrorCode();
    SocketClose(socket);
    StartAttempts(client, remote);
    return;
  }
  remote->socket = socket;
  client->remoteEnd = race->addresses[index];
  CloseRace(remote);
  OnConnected(client, remote);
}

// While the race runs, the pair's deadline is the next attempt's start or
// the time-out; false when it is the time-out.
bool CRelayServer::RaceDeadline(IO_CONTEXT* client, IO_CONTEXT* remote) {
  CONNECT_RACE* race = remote->race;
  if (race == nullptr || race->over != 0 || ActivityNow() >= race->giveUpAt) return false;
  StartAttempts(client, remote);
  return true;
}

// Ends the race: the attempts still out are closed, and their failures
// come back to OnAttempt, which lets them go.
void CRelayServer::CloseRace(IO_CONTEXT* remote) {
  CONNECT_RACE* race = remote->race;
  if (race == nullptr || race->over != 0) return;
  race->over = 1;
  NoteOperationTaken(remote);
  for (SOCKET& socket : race->sockets) {
    if (socket == INVALID_SOCKET) continue;
    SocketClose(socket);
    socket = INVALID_SOCKET;
  }
}
