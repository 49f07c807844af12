// Throughput of the trackers over the receives the relay sees most: bodies
// continued across 48 KB receives, header blocks, and SMTP mail text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MessageTrack.h"

namespace {

constexpr uint32_t RECEIVE = 48 * 1024;
// Offsets within a message are 32-bit, so a long-running body is started
// again from its saved state before they could wrap.
constexpr int64_t RESTART_EVERY = 4096;

// One receive laid out as the relay lays it out: tail, data, NUL.
class Receive {
 public:
  explicit Receive(const std::string& bytes)
      : block_(TRACK_TAIL_SIZE + bytes.size() + 1, '\0'), size_(static_cast<uint32_t>(bytes.size())) {
    bytes.copy(data(), bytes.size());
  }
  char* data() { return block_.data() + TRACK_TAIL_SIZE; }
  char* tail() { return block_.data(); }
  uint32_t size() const { return size_; }

 private:
  std::vector<char> block_;
  uint32_t size_;
};

// A side of a pair with its tail, fed as the relay feeds it.
struct Side {
  MESSAGE_TRACK track{};
  char tail[TRACK_TAIL_SIZE] = {};
  Side() { track.messageComplete = 1; }

  void Received(int32_t follow, TRACK_KIND kind, const MESSAGE_TRACK& peer, const std::string& bytes) {
    Receive r(bytes);
    std::memcpy(r.tail(), tail, sizeof tail);
    TrackReceived(follow, kind, track, peer, r.data(), r.size());
    std::memcpy(tail, r.tail(), sizeof tail);
  }
  void Sent(int32_t follow, TRACK_KIND kind, const std::string& bytes) {
    Receive r(bytes);
    std::memcpy(r.tail(), tail, sizeof tail);
    TrackSent(follow, kind, track, r.data(), r.size());
    std::memcpy(tail, r.tail(), sizeof tail);
  }
};

MESSAGE_TRACK ClientAfter(const char* method) {
  MESSAGE_TRACK client{};
  client.messageComplete = 1;
  std::snprintf(client.http.method, sizeof client.http.method, "%s", method);
  return client;
}

// Runs `receive` through the tracker of `side` once per iteration, going
// back to the side's state at the start every RESTART_EVERY receives.
void RunReceives(benchmark::State& state, int32_t follow, TRACK_KIND kind, Side side,
                 const MESSAGE_TRACK& peer, const std::string& bytes, bool restart) {
  Receive receive(bytes);
  const Side start = side;
  std::memcpy(receive.tail(), side.tail, TRACK_TAIL_SIZE);
  int64_t sinceStart = 0;
  for (auto _ : state) {
    if (restart && ++sinceStart == RESTART_EVERY) {
      side.track = start.track;
      std::memcpy(receive.tail(), start.tail, TRACK_TAIL_SIZE);
      sinceStart = 0;
    }
    TrackReceived(follow, kind, side.track, peer, receive.data(), receive.size());
    benchmark::DoNotOptimize(side.track);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["complete"] = side.track.messageComplete;
}

void BM_HttpLengthBody(benchmark::State& state) {
  const MESSAGE_TRACK client = ClientAfter("GET");
  Side server;
  server.Received(FOLLOW_HTTP, KIND_SERVER_DATA, client,
                  "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: application/octet-stream\r\n"
                  "Content-Length: 3000000000\r\n\r\n");
  if (server.track.messageComplete || server.track.trackMode != TRACK_HTTP11) {
    state.SkipWithError("the response did not leave a body to follow");
    return;
  }
  RunReceives(state, FOLLOW_HTTP, KIND_SERVER_DATA, server, client, std::string(RECEIVE, 'x'), true);
}
BENCHMARK(BM_HttpLengthBody);

void BM_HttpChunkedBody(benchmark::State& state) {
  const MESSAGE_TRACK client = ClientAfter("GET");
  Side server;
  server.Received(FOLLOW_HTTP, KIND_SERVER_DATA, client,
                  "HTTP/1.1 200 OK\r\nServer: nginx\r\nTransfer-Encoding: chunked\r\n\r\n");
  // Whole 4 KB chunks, so every receive starts at a chunk's size line.
  std::string chunks;
  const std::string chunk = "1000\r\n" + std::string(4096, 'x') + "\r\n";
  while (chunks.size() + chunk.size() <= RECEIVE) chunks += chunk;
  Side probe = server;
  probe.Received(FOLLOW_HTTP, KIND_SERVER_DATA, client, chunks);
  probe.Received(FOLLOW_HTTP, KIND_SERVER_DATA, client, chunks);
  if (!server.track.http.chunked || probe.track.messageComplete) {
    state.SkipWithError("the chunked body was not followed");
    return;
  }
  RunReceives(state, FOLLOW_HTTP, KIND_SERVER_DATA, server, client, chunks, true);
}
BENCHMARK(BM_HttpChunkedBody);

// A whole small response per receive, as keep-alive requests bring them.
void BM_HttpResponseHeader(benchmark::State& state) {
  const MESSAGE_TRACK client = ClientAfter("GET");
  Side server;
  const std::string response =
      "HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\nDate: Thu, 18 Dec 2025 10:00:00 GMT\r\n"
      "Content-Type: text/plain\r\nContent-Length: 100\r\nLast-Modified: Thu, 18 Dec 2025 "
      "09:00:00 GMT\r\nConnection: keep-alive\r\nETag: \"6762a1b0-64\"\r\nAccept-Ranges: "
      "bytes\r\n\r\n" +
      std::string(99, 'x') + "\n";
  Side probe = server;
  probe.Received(FOLLOW_HTTP, KIND_SERVER_DATA, client, response);
  if (!probe.track.messageComplete || probe.track.trackMode != TRACK_HTTP11) {
    state.SkipWithError("the response was not taken as one whole message");
    return;
  }
  RunReceives(state, FOLLOW_HTTP, KIND_SERVER_DATA, server, client, response, false);
}
BENCHMARK(BM_HttpResponseHeader);

void BM_HttpRequestHeader(benchmark::State& state) {
  const MESSAGE_TRACK server = ClientAfter("");
  Side client;
  const std::string request =
      "GET /small.txt HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: curl/7.88.1\r\n"
      "Accept: */*\r\n\r\n";
  Side probe = client;
  probe.Received(FOLLOW_HTTP, KIND_CLIENT_DATA, server, request);
  if (!probe.track.messageComplete) {
    state.SkipWithError("the request was not taken as one whole message");
    return;
  }
  RunReceives(state, FOLLOW_HTTP, KIND_CLIENT_DATA, client, server, request, false);
}
BENCHMARK(BM_HttpRequestHeader);

// Mail text after "354": the client's receives are searched for the end dot.
void BM_SmtpMailText(benchmark::State& state) {
  Side client;
  Side remote;
  client.Sent(FOLLOW_SMTP, KIND_SENT_TO_CLIENT, "354 End data with <CR><LF>.<CR><LF>\r\n");
  if (client.track.messageComplete || client.track.trackMode != TRACK_SMTP) {
    state.SkipWithError("the 354 reply did not start mail text");
    return;
  }
  std::string text;
  const std::string line =
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\r\n";
  while (text.size() + line.size() <= RECEIVE) text += line;
  Side probe = client;
  probe.Received(FOLLOW_SMTP, KIND_CLIENT_DATA, remote.track, text);
  probe.Received(FOLLOW_SMTP, KIND_CLIENT_DATA, remote.track, text);
  if (probe.track.messageComplete) {
    state.SkipWithError("mail text ended early");
    return;
  }
  RunReceives(state, FOLLOW_SMTP, KIND_CLIENT_DATA, client, remote.track, text, true);
}
BENCHMARK(BM_SmtpMailText);

}  // namespace
