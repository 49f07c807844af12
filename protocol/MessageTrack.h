#pragma once
// Message tracking for the relay: reads relayed bytes (never changes them)
// and keeps, per side of a pair, where the current message ends.
//
// The record lives inside each I/O context. The bytes handed to the
// trackers lie in the context's data area, which is preceded directly by
// the 16-byte tail and followed by a NUL written by the caller:
//
//   | tail (16) | data[0 .. bytes-1] | NUL |
//
// so data[-16 .. -1] is the tail and the data can be searched as text.
// Nothing here allocates, locks or reports.
#include <cstddef>
#include <cstdint>
#include <type_traits>

enum : uint32_t {
  TRACK_NONE = 0,
  TRACK_HTTP10 = 1,
  TRACK_HTTP11 = 2,
  TRACK_SMTP = 3,
  TRACK_POP3 = 4,
};

// Which messages a pair's bytes carry.
enum : int32_t { FOLLOW_NONE = 0, FOLLOW_HTTP = 1, FOLLOW_SMTP = 2, FOLLOW_POP3 = 3 };

// What the bytes handed to a tracker are.
enum TRACK_KIND : int32_t {
  KIND_CLIENT_DATA = 1,  // received from the client
  KIND_SERVER_DATA,      // received from the server (or through a tunnel)
  KIND_PROXY_ANSWER,     // received from a proxy: its answer to our CONNECT
  KIND_SENT_TO_CLIENT,
  KIND_SENT_TO_SERVER,
  KIND_OWN_CONNECT,  // sent to a proxy: our own CONNECT request
};

enum : uint32_t { TRACK_TAIL_SIZE = 16 };

// HTTP's place in one side's messages. The 64-bit fields come first here
// and in the records below, so that none has padding: a record is compared
// byte for byte in the fuzz tests.
struct HTTP_TRACK {
  // The first Content-Length of the header block being read.
  int64_t headerLength;
  // Client side, for the whole connection: which of the requests seen (by
  // their number modulo 64) were HEAD, whose replies have no body.
  uint64_t headRequests;
  int32_t chunked;
  // The beginning of a chunk size line that goes past a receive.
  char chunkLine[64];
  int32_t readUntilClose;
  char method[16];
  char status[4];
  char url[256];
  // Client side: a request with "Expect: 100-continue" was let through
  // after its header block with its body still to come. At the next
  // receive an interim reply (status 1xx on the server side) makes it
  // continue that body; a final reply makes it a new message.
  int32_t continuePending;
  // The part of the message still to be read (HTTP_PART_* in HttpTrack.h).
  // Real peers cut header blocks anywhere, and a last chunk's trailer may
  // come later.
  int32_t httpPart;
  // While a header block is read: what its ended lines have shown (bits in
  // HttpTrack.cpp) and the length so far of the line in progress.
  uint32_t headerSeen;
  uint32_t headerLineLength;
  // The header line in progress, followed byte by byte so that a line cut
  // anywhere, however long, is judged as if it had come whole: which names
  // it may still begin with, what its value has shown (LINE_* bits in
  // HttpTrack.cpp), and how many characters of the awaited value matched.
  uint32_t headerLineState;
  uint32_t headerValueMatched;
  // The request line, read byte by byte: where it is and what it has shown
  // (bits in HttpTrack.cpp), its target's message offset and how many of
  // its bytes are in url, and the message offsets (plus 1, 0 for none yet)
  // of the first " HTTP/1.0" and " HTTP/1.1" in it.
  uint32_t lineState;
  uint32_t lineTargetAt;
  uint32_t lineUrlLength;
  uint32_t lineVersionAt[2];
  // A message ended at this offset of the receive, and another begins
  // there (0: none): the final reply behind an interim one, the next of
  // pipelined requests or replies. Or one ended with the receive while the
  // side's turn goes on, and the next receive begins another.
  uint32_t restartAt;
  int32_t endedInTurn;
};

// SMTP's and POP3's place in one side's turns.
struct MAIL_TRACK {
  // POP3, client side, for the whole connection: which of the commands
  // seen (by their number modulo 64) have a listing for their "+OK" reply.
  uint64_t listingCommands;
  char command[64];
  // A command or reply that has not yet ended as it must, and what ends it
  // (LINE_END_* in MailTrack.h); 0 for the dot terminator.
  int32_t lineEnd;
  // Server side: the first (up to 4) characters of the reply line in
  // progress, so that a line split across receives can be judged: final or
  // not (SMTP), "+OK" or not (POP3).
  char lineHead[8];
  // A command line not ended yet, continued by the next receive (client
  // side) or the next send (remote side, for the first line sent): 1 while
  // still in its first word, 2 once the word ended; plus 4 on the remote
  // side when a send ended with the CR of a CR LF cut in two.
  int32_t commandOpen;
  // SMTP, client side: the first characters of the server's reply line
  // while a send ended before they could tell a 354, so that a reply cut
  // there still sends the client to its mail text.
  char replyHead[8];
  // POP3: the command word in `command` was followed by an argument
  // ("LIST 1" has a one-line reply, "LIST" a listing).
  int32_t commandArgument;
  // SMTP, client side: a send ended inside a reply line whose first
  // characters had already told it from a 354; the next send goes on with
  // that line up to its end.
  int32_t replyLineOpen;
};

// One side's record: what every protocol's tracker keeps and the relay
// reads, then the place of the one protocol the pair carries (a pair's
// protocol never changes, so the other's fields are never touched).
struct MESSAGE_TRACK {
  // Message offsets: where the message (or the size line or trailer line
  // being looked for) ends, and how much of it has come; 64 bits, as a
  // body may be longer than 4 GiB.
  uint64_t expectedBytes;
  uint64_t receivedBytes;
  uint32_t trackMode;
  int32_t messageComplete;
  int32_t closeAfterReply;
  // Set when the last receive began a new message: a request line stands
  // only there, so a body or mail text is never rewritten as one.
  int32_t beganMessage;
  // For the whole connection: requests (HTTP) or command lines and mail
  // texts (SMTP, POP3) seen on the client side, final replies seen on the
  // server side. The server's turn ends once every one sent has its reply.
  uint32_t requestsSeen;
  uint32_t repliesDone;
  union {
    HTTP_TRACK http;  // FOLLOW_HTTP
    MAIL_TRACK mail;  // FOLLOW_SMTP, FOLLOW_POP3
  };
};
static_assert(std::has_unique_object_representations_v<HTTP_TRACK> &&
                  std::has_unique_object_representations_v<MAIL_TRACK> &&
                  sizeof(MAIL_TRACK) <= sizeof(HTTP_TRACK) &&
                  sizeof(MESSAGE_TRACK) == offsetof(MESSAGE_TRACK, http) + sizeof(HTTP_TRACK),
              "MESSAGE_TRACK has no padding");

// Called after a receive of `bytes` (> 0) bytes of the given kind, on a
// pair that carries `follow` (FOLLOW_*). `peer` is the record of the other side of
// the pair: the server side's tracker reads the request's method from it,
// the client side's the status of the reply to a request that waits for
// "100 Continue".
// data[bytes] is NUL and data[-16 .. -1] is this side's tail.
void TrackReceived(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track,
                   const MESSAGE_TRACK& peer, char* data, uint32_t bytes);

// Called after a send of `length` bytes of the given kind; `data`
// still holds what was sent (NUL behind it) and data[-16 .. -1] is the tail.
void TrackSent(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track, char* data,
               uint32_t length);

// True when the last receive began with a new message on this
// side (so a request line can only stand at its start).
bool TrackBeganMessage(const MESSAGE_TRACK& track);

// True when the reply just sent to the client whole ends the messages and
// opens a tunnel: a 2xx to the client's CONNECT or a 101 (HTTP), a 220 to
// STARTTLS (SMTP), a +OK to STLS (POP3). `sent` holds that send's `length`
// bytes, the reply's end; `client` and `server` are the two sides' records.
bool TrackOpensTunnel(int32_t follow, const MESSAGE_TRACK& client, const MESSAGE_TRACK& server,
                      const char* sent, uint32_t length);

// True while an HTTP request's header block has begun and not yet ended:
// its time-out runs from its first byte, not from its latest one.
bool TrackHeaderOpen(int32_t follow, const MESSAGE_TRACK& track);

// How many of this side's next bytes the HTTP tracker only counts: the rest
// of a body of known length, or of a chunk and its CR LF, at most
// UINT32_MAX (which is also the answer for a body read until the close).
// 0 while anything ahead must be read: a header block, chunk sizes, a
// trailer, a new message, mail.
uint32_t TrackOpaqueBytes(int32_t follow, const MESSAGE_TRACK& track);
// A receive of `bytes` bytes (no more than TrackOpaqueBytes gave) that was
// not read: the record ends as TrackReceived would leave it.
void TrackSkipped(MESSAGE_TRACK& track, uint32_t bytes);
