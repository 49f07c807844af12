#pragma once
// SMTP and POP3 message boundaries. A side's turn is what it sends before
// the other answers: command lines (several when the client pipelines
// them), then one reply to each. Most are one line. An SMTP reply may run
// over several lines ("250-..."), and two kinds of message end with the
// dot line "\r\n.\r\n": the mail text after the server's 354 reply, and a
// POP3 server's "+OK" reply to RETR, TOP, CAPA, or LIST or UIDL without an
// argument. Lines and terminators may be split across receives; the
// 16-byte tail before the data carries what is needed.
#include <cstdint>

#include "MessageTrack.h"

// What ends a line-based message still open (MAIL_TRACK::lineEnd).
enum : int32_t {
  LINE_END_TERMINATOR = 0,  // the dot line
  LINE_END_CRLF = 1,        // a command or a one-line reply: its CR LF
  LINE_END_SMTP_REPLY = 2,  // a reply line "ddd " or "ddd" CR LF
};

// A receive that begins a side's turn (the record was reset, tail
// cleared). `peer` is the other side's record: the server's turn is over
// once every command line and mail text the client sent has its reply.
void MailBegin(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer,
               char* data, uint32_t bytes);
// A receive that continues an SMTP/POP3 turn.
void MailContinue(TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, char* data,
                  uint32_t bytes);
// After a send of `length` bytes.
void MailSent(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track, char* data, uint32_t length);
