/*
 * Plays SMTP and POP3 talks, cut into receives at chosen points, through a pair of message
 * trackers and checks when a side's turn counts as complete. Bytes from the server are judged on
 * the remote track, and a 354 among them also turns the client track to mail text. Bytes from the
 * client are judged on the client track and leave their command on the remote track, where it
 * settles how the coming reply ends. Commands must therefore be fed before their replies, and a
 * track's state runs on from one receive to the next. Table tests build new trackers for every
 * row, so that no row leans on another.
 */
#include <gtest/gtest.h>

#include <string>

#include "TrackHarness.h"

namespace {

// --- SMTP mail text after the 354 reply -------------------------------

TEST(SmtpMailText, EnteredWhen354ReachesTheClient) {
  TrackPair pair(FOLLOW_SMTP);
  pair.FromServer("220 mail ready\r\n");
  pair.FromClient("DATA\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete);
  pair.FromServer("354 End data with <CR><LF>.<CR><LF>\r\n");
  // One receive does two things: it ends the server's turn, and it reopens the client's, which had
  // been complete since DATA.
  EXPECT_TRUE(pair.remote.track.messageComplete);
  EXPECT_FALSE(pair.client.track.messageComplete);
  EXPECT_EQ(pair.client.track.trackMode, uint32_t{TRACK_SMTP});
  // Mail text starts with nothing counted and an empty 16 byte tail. Were the CR LF of DATA still
  // in the tail, a first line of ".\r\n" would join it to make the terminator.
  EXPECT_EQ(pair.client.track.receivedBytes, 0u);
  EXPECT_EQ(pair.client.Tail(), std::string(16, '\0'));

  // The first four pieces end in CR LF, which would complete a command but must not complete mail
  // text. Only the last piece holds CR LF dot CR LF.
  const char* text[] = {"From: a@b\r\n", "Subject: hi\r\n\r\n", "line one\r\n", "line two\r\n",
                        "last line\r\n.\r\n"};
  // The bound 5 and the index 4 go with the number of pieces in text and must change with it.
  for (int i = 0; i < 5; ++i) {
    pair.FromClient(text[i]);
    EXPECT_EQ(pair.client.track.messageComplete != 0, i == 4) << "after mail text receive " << i;
  }
  pair.FromServer("250 OK queued\r\n");
  pair.FromClient("QUIT\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete) << "back to commands";
}

// The digits 354 must stand at the very start and be followed by a space or the line end. A hyphen
// marks a reply with more lines to come, a fourth digit makes another number, and a leading space
// moves the digits from their place. No DATA is sent first, so the reply alone brings the change.
TEST(SmtpMailText, WhichRepliesStartIt) {
  struct Case {
    const char* reply;
    bool startsMailText;
  } cases[] = {
      {"354 go ahead\r\n", true},
      {"354\r\n", true},
      {"354-go ahead\r\n", false},
      {"3540 go ahead\r\n", false},
      {"250 OK\r\n", false},
      {" 354 go\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.reply));
    TrackPair pair(FOLLOW_SMTP);
    pair.FromServer(c.reply);
    // The client has sent nothing yet, and the rows with false expect a nonzero flag, so zero here
    // is the mark that mail text has begun.
    EXPECT_EQ(pair.client.track.messageComplete == 0, c.startsMailText);
  }
}

// Fault: a 354 reply cut within its first bytes ("354" | " End data...") never sent the client to its mail text.
// Each send was judged on its own beginning, so the mail text was tracked
// as commands and the relay read the server while the client sent it.
TEST(SmtpMailText, ReplyCutInItsFirstCharactersStillStartsIt) {
  // In the row with a NUL the literal is written in two parts, because "\04" would be read as a
  // single octal escape. The length 7 is given because the NUL would otherwise end the string at
  // once.
  struct Case {
    std::vector<std::string> sends;
    bool startsMailText;
  } cases[] = {
      {{"354", " End data with <CR><LF>.<CR><LF>\r\n"}, true},
      {{"3", "5", "4", " ", "go\r\n"}, true},
      {{"35", "4 go\r\n"}, true},
      {{"354", "\r\n"}, true},
      {{"354\r", "\n"}, true},
      {{"354", "\r", "\n"}, true},
      {{"250 ok\r\n", "354", " go\r\n"}, true},
      {{"35", "0 go\r\n"}, false},
      {{"354", "0 go\r\n"}, false},
      {{"354\r", "x\r\n"}, false},
      {{"354", "-go\r\n"}, false},
      {{"25", "0 ok\r\n"}, false},
      {{"35", std::string("\0" "4 go\r\n", 7)}, false},
      {{" 35", "4 go\r\n"}, false},
  };
  for (const Case& c : cases) {
    std::string all;
    TrackPair pair(FOLLOW_SMTP);
    pair.FromServer("220 ready\r\n");
    pair.FromClient("DATA\r\n");
    for (const std::string& send : c.sends) {
      // The bar only shows the cuts in a failure message; the tracker is given the send without
      // it.
      all += send + "|";
      pair.FromServer(send);
    }
    SCOPED_TRACE(Printable(all));
    EXPECT_EQ(pair.client.track.messageComplete == 0, c.startsMailText);
    // The same line tells the two states apart: as a command it is complete at its CR LF, as mail
    // text it is not.
    pair.FromClient("line\r\n");
    EXPECT_EQ(pair.client.track.messageComplete == 0, c.startsMailText) << "a line of mail text or a command";
    // Complete in both states, for different reasons. In mail text it joins the CR LF of
    // "line\r\n" to form the terminator; otherwise it is simply a line that has ended.
    pair.FromClient(".\r\n");
    EXPECT_TRUE(pair.client.track.messageComplete);
  }
}

// Once a reply has been judged, the next reply is judged afresh.
TEST(SmtpMailText, AJudgedReplyLeavesNothingForTheNext) {
  TrackPair pair(FOLLOW_SMTP);
  // "35" and "0 ok" join to 350 and settle that reply. If any of its digits were kept, the next
  // send would no longer begin with 354 and the mail text would be missed.
  pair.FromServer("35");
  pair.FromServer("0 ok\r\n");
  pair.FromServer("354 go\r\n");
  EXPECT_FALSE(pair.client.track.messageComplete) << "the 354 after a judged 350";
  pair.FromClient("x\r\n.\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete);
  // After these three digits the reply could still become "3540" or "354-", so the client stays
  // with commands. The rest of the line then switches it, even though a command was received in
  // between.
  pair.FromServer("354");
  pair.FromClient("MAIL FROM:<a@b>\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete) << "the reply line's first send alone tells nothing yet";
  pair.FromServer(" go\r\n");
  EXPECT_FALSE(pair.client.track.messageComplete);
}

TEST(SmtpMailText, MailTextIsNeverTheStartOfAMessage) {
  TrackPair pair(FOLLOW_SMTP);
  pair.FromServer("354 go\r\n");
  // Mail text may look like the first line of an HTTP request, but it continues a message already
  // under way, so it must not count as the beginning of one.
  pair.FromClient("GET / HTTP/1.1\r\n");
  EXPECT_FALSE(TrackBeganMessage(pair.client.track));
  pair.FromClient(".\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete);
  pair.FromClient("QUIT\r\n");
  EXPECT_TRUE(TrackBeganMessage(pair.client.track));
}

// The 354 has its effect through the followed protocol, not through the digits alone: the same
// bytes open mail text with FOLLOW_SMTP.
TEST(SmtpMailText, NotStartedWithProtocolPop3) {
  TrackPair pair(FOLLOW_POP3);
  pair.FromServer("354 go ahead\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete);
}

// The two vectors run side by side: completeAfter[i] is the flag expected after receives[i]. They
// need the same length, as the loop indexes completeAfter by the receive count without a bounds
// check.
struct TerminatorCase {
  const char* name;
  std::vector<std::string> receives;
  std::vector<bool> completeAfter;
};

// The terminator is five bytes, CR LF dot CR LF, and may be cut between any two of them, so the
// end of earlier receives has to be kept. In the last row 5 + 23 bytes come before the final CR
// LF, more than the 16 byte tail holds, yet the tail still ends in CR LF dot. A doubled dot fails
// because the dot before CR LF follows another dot instead of a line end.
TEST(SmtpMailText, TerminatorAcrossReceives) {
  const TerminatorCase cases[] = {
      {"CR LF dot | CR LF", {"Subject: x\r\n\r\nbody\r\n.", "\r\n"}, {false, true}},
      {"CR | LF dot CR LF", {"body\r", "\n.\r\n"}, {false, true}},
      {"one byte at a time", {"b", "\r", "\n", ".", "\r", "\n"}, {false, false, false, false, false, true}},
      {"dot line alone is not the end", {".\r\n"}, {false}},
      {"dot doubled is no terminator", {"a\r\n..\r\n", "b\r\n.\r\n"}, {false, true}},
      {"terminator in a long receive", {std::string(5000, 'x') + "\r\n.\r\n"}, {true}},
      {"terminator behind 16 bytes of tail", {"abc\r\n", std::string(20, 'y') + "\r\n.", "\r\n"}, {false, false, true}},
  };
  for (const TerminatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackPair pair(FOLLOW_SMTP);
    pair.FromServer("354 go\r\n");
    for (size_t i = 0; i < c.receives.size(); ++i) {
      pair.FromClient(c.receives[i]);
      EXPECT_EQ(pair.client.track.messageComplete != 0, c.completeAfter[i]) << "after receive " << i;
    }
  }
}

TEST(SmtpMailText, NulInTheTailShortensTheWindow) {
  TrackPair pair(FOLLOW_SMTP);
  pair.FromServer("354 go\r\n");
  // The length 8 counts the NUL, which would otherwise cut the string after "ab\r\n". The three
  // bytes behind the NUL are enough to complete the terminator with the next receive.
  pair.FromClient(std::string("ab\r\n\0\r\n.", 8));
  EXPECT_FALSE(pair.client.track.messageComplete);
  pair.FromClient("\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete) << "the window after the NUL holds \\r\\n.";
}

// --- SMTP commands and replies split across receives -------------------

TEST(SmtpReply, MultiLineEhloReplyInTwoReceives) {
  const std::string reply = "250-mail.example\r\n250-PIPELINING\r\n250-SIZE 1000\r\n250 HELP\r\n";
  // The reply is 59 bytes long, and cuts at 18, 34 and 49 fall exactly between lines. There the
  // first receive ends in CR LF and looks finished, and only the hyphen after 250 tells that more
  // lines follow.
  for (size_t cut = 1; cut < reply.size(); ++cut) {
    TrackPair pair(FOLLOW_SMTP);
    pair.FromServer(reply.substr(0, cut));
    EXPECT_FALSE(pair.remote.track.messageComplete) << "cut at " << cut;
    pair.FromServer(reply.substr(cut));
    EXPECT_TRUE(pair.remote.track.messageComplete) << "cut at " << cut;
  }
}

// A reply ends with a line of three digits followed by a space or the line end, and its CR LF must
// have come. The last line decides: "250 a" followed by "250-b" in the same receive leaves the
// turn open. Lines without three leading digits, such as "hello" or "25 x", end nothing.
TEST(SmtpReply, FinalLineRules) {
  struct Case {
    std::vector<std::string> receives;
    std::vector<bool> completeAfter;
  } cases[] = {
      {{"220 ready\r\n"}, {true}},
      {{"250\r\n"}, {true}},
      {{"250-a\r\n"}, {false}},
      {{"250-a\r\n", "250 b\r\n"}, {false, true}},
      {{"250-a\r\n250-b\r\n", "250-c\r\n", "250 d\r\n"}, {false, false, true}},
      {{"250 ok"}, {false}},
      {{"250 ok", "\r\n"}, {false, true}},
      {{"250 ok\r", "\n"}, {false, true}},
      {{"25", "0 ok\r\n"}, {false, true}},
      {{"25", "0-ok\r\n", "250 ok\r\n"}, {false, false, true}},
      {{"250-a\r", "\n250 b\r\n"}, {false, true}},
      {{"250-a\r\n2", "50", " b\r\n"}, {false, false, true}},
      {{"250 a\r\n250-b\r\n"}, {false}},
      {{"hello\r\n"}, {false}},
      {{"25 x\r\n"}, {false}},
  };
  for (const Case& c : cases) {
    TrackPair pair(FOLLOW_SMTP);
    std::string all;
    for (size_t i = 0; i < c.receives.size(); ++i) {
      all += c.receives[i];
      pair.FromServer(c.receives[i]);
      EXPECT_EQ(pair.remote.track.messageComplete != 0, c.completeAfter[i])
          << Printable(all) << " after receive " << i;
    }
  }
}

// A command is complete once CR LF has come, and the two bytes may arrive in separate receives. A
// lone CR or a lone LF is not enough.
TEST(SmtpCommand, SplitWithoutItsCrLf) {
  struct Case {
    std::vector<std::string> receives;
    std::vector<bool> completeAfter;
  } cases[] = {
      {{"EHLO client\r\n"}, {true}},
      {{"EHLO cli", "ent\r\n"}, {false, true}},
      {{"MAIL FROM:<a@b>\r"}, {false}},
      {{"MAIL FROM:<a@b>\r", "\n"}, {false, true}},
      {{"R", "C", "PT TO:<c@d>", "\r\n"}, {false, false, false, true}},
      {{"\n"}, {false}},
  };
  for (const Case& c : cases) {
    TrackPair pair(FOLLOW_SMTP);
    pair.FromServer("220 ready\r\n");
    std::string all;
    for (size_t i = 0; i < c.receives.size(); ++i) {
      all += c.receives[i];
      pair.FromClient(c.receives[i]);
      EXPECT_EQ(pair.client.track.messageComplete != 0, c.completeAfter[i])
          << Printable(all) << " after receive " << i;
    }
  }
}

// --- POP3 -------------------------------------------------------------

TEST(Pop3, RetrReplyOverThreeReceives) {
  TrackPair pair(FOLLOW_POP3);
  pair.FromServer("+OK POP3 ready\r\n");
  EXPECT_TRUE(pair.remote.track.messageComplete) << "the greeting, before any command";
  pair.FromClient("RETR 1\r\n");
  // The word is kept on the remote side because the reply is judged there: "+OK" after RETR opens
  // a message that runs to its dot line.
  EXPECT_STREQ(pair.remote.track.mail.command, "RETR");
  pair.FromServer("+OK 120 octets\r\nSubject: x\r\n");
  EXPECT_FALSE(pair.remote.track.messageComplete);
  pair.FromServer("\r\nbody line\r\n");
  EXPECT_FALSE(pair.remote.track.messageComplete);
  pair.FromServer("last line\r\n.\r\n");
  EXPECT_TRUE(pair.remote.track.messageComplete);
}

struct Pop3ReplyCase {
  const char* command;
  std::string reply;
  bool complete;
};

// Fault: LIST 1 and UIDL 1 were taken to have a multi-line reply, so the relay stalled on their one line.
// With an argument their reply is one line; CAPA has a listing too.
TEST(Pop3, WhichRepliesAreMultiLine) {
  // Two things make a reply multi-line: a status of +OK, and a command that is RETR, TOP, CAPA, or
  // LIST or UIDL without an argument. Both are matched in either letter case. An -ERR ends with
  // its own line whatever the command was. "+OK 2 messages" after LIST is thus only a beginning,
  // while "+OK 1 120" after "LIST 1" is the whole reply.
  const Pop3ReplyCase cases[] = {
      {"USER bob\r\n", "+OK\r\n", true},
      {"PASS x\r\n", "+OK logged in\r\n", true},
      {"STAT\r\n", "+OK 2 320\r\n", true},
      {"DELE 1\r\n", "+OK deleted\r\n", true},
      {"QUIT\r\n", "+OK bye\r\n", true},
      {"RETR 9\r\n", "-ERR no such message\r\n", true},
      {"RETR 1\r\n", "+OK\r\nbody\r\n.\r\n", true},
      {"RETR 1\r\n", "+OK\r\nbody\r\n", false},
      {"retr 1\r\n", "+ok\r\nbody\r\n", false},
      {"TOP 1 0\r\n", "+OK\r\nSubject: a\r\n", false},
      {"UIDL\r\n", "+OK\r\n1 abc\r\n", false},
      {"LIST\r\n", "+OK 2 messages\r\n1 120\r\n2 200\r\n.\r\n", true},
      {"LIST\r\n", "+OK 2 messages\r\n", false},
      {"LIST 1\r\n", "+OK 1 120\r\n", true},
      {"list 2\r\n", "+OK 2 200\r\n", true},
      {"UIDL 1\r\n", "+OK 1 whqtswO00WBw418f9t5JxYwZ\r\n", true},
      {"UIDL\r\n", "+OK\r\n1 abc\r\n2 def\r\n.\r\n", true},
      {"LIST 9\r\n", "-ERR no such message\r\n", true},
      {"TOP 1 10\r\n", "+OK\r\nSubject: a\r\n", false},
      {"NOOP\r\n", "+OK\r\n", true},
      {"CAPA\r\n", "+OK Capability list follows\r\nTOP\r\nUIDL\r\n", false},
      {"CAPA\r\n", "+OK\r\nTOP\r\nUIDL\r\n.\r\n", true},
      {"CAPA\r\n", "-ERR\r\n", true},
      // Only whole command words count, not parts of them.
      {"LIS\r\n", "+OK\r\n", true},
      {"TO\r\n", "+OK\r\n", true},
      {"LISTS\r\n", "+OK\r\n", true},
  };
  for (const Pop3ReplyCase& c : cases) {
    SCOPED_TRACE(Printable(c.command) + " -> " + Printable(c.reply));
    TrackPair pair(FOLLOW_POP3);
    pair.FromServer("+OK ready\r\n");
    pair.FromClient(c.command);
    pair.FromServer(c.reply);
    EXPECT_EQ(pair.remote.track.messageComplete != 0, c.complete);
    EXPECT_EQ(pair.remote.track.trackMode, uint32_t{TRACK_POP3});
  }
}

// Python's poplib list(1) sends "LIST 1" and waits for one line; the next
// command must follow at once, however the command and reply were cut.
TEST(Pop3, ListWithAnArgumentInSplitSends) {
  struct Case {
    std::vector<std::string> command;
    bool listing;
  } cases[] = {
      {{"LIST 1\r\n"}, false},
      {{"LIST", " 1\r\n"}, false},
      {{"LIST ", "1\r\n"}, false},
      {{"LI", "ST 1", "\r\n"}, false},
      {{"UIDL", " 3\r", "\n"}, false},
      {{"LIST", "\r\n"}, true},
      {{"LIST\r", "\n"}, true},
      {{"UI", "DL\r\n"}, true},
  };
  for (const Case& c : cases) {
    std::string all;
    TrackPair pair(FOLLOW_POP3);
    pair.FromServer("+OK ready\r\n");
    // An earlier LIST with an argument is finished first. What was noted about its argument must
    // not reach the next command, or the rows with a bare LIST would take one line for the whole
    // reply.
    pair.FromClient("LIST 7\r\n");
    pair.FromServer("+OK 7 99\r\n");
    for (const std::string& part : c.command) {
      all += part + "|";
      pair.FromClient(part);
    }
    SCOPED_TRACE(Printable(all));
    EXPECT_TRUE(pair.client.track.messageComplete);
    // The same line is sent in every row. It is the whole reply when the command had an argument,
    // and only the status line of a listing when it had none.
    pair.FromServer("+OK 1 120\r\n");
    EXPECT_EQ(pair.remote.track.messageComplete == 0, c.listing);
    if (c.listing) {
      pair.FromServer(".\r\n");
      EXPECT_TRUE(pair.remote.track.messageComplete);
    }
    pair.FromClient("QUIT\r\n");
    pair.FromServer("+OK bye\r\n");
    EXPECT_TRUE(pair.remote.track.messageComplete);
  }
}

TEST(Pop3, OneLineRepliesEndWithTheirCrLf) {
  TrackPair pair(FOLLOW_POP3);
  pair.FromServer("+OK POP3 ser");
  EXPECT_FALSE(pair.remote.track.messageComplete);
  // A CR at the end of a receive does not finish the line; the LF has to follow, even when it
  // comes alone.
  pair.FromServer("ver ready\r");
  EXPECT_FALSE(pair.remote.track.messageComplete);
  pair.FromServer("\n");
  EXPECT_TRUE(pair.remote.track.messageComplete);
  pair.FromClient("STAT\r\n");
  pair.FromServer("-ERR not ");
  EXPECT_FALSE(pair.remote.track.messageComplete);
  pair.FromServer("now\r\n");
  EXPECT_TRUE(pair.remote.track.messageComplete);
}

// The word is gathered over the receives "re" and "tr 1" and stored in capitals. Had only the last
// receive been looked at, no word would be found and the reply to RETR would pass for one line.
TEST(Pop3, CommandWordKeptWhenTheCommandIsSplit) {
  TrackPair pair(FOLLOW_POP3);
  pair.FromServer("+OK ready\r\n");
  pair.FromClient("re");
  EXPECT_FALSE(pair.client.track.messageComplete);
  pair.FromClient("tr 1");
  EXPECT_FALSE(pair.client.track.messageComplete);
  pair.FromClient("\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete);
  EXPECT_STREQ(pair.remote.track.mail.command, "RETR");
  pair.FromServer("+OK\r\nx\r\n");
  EXPECT_FALSE(pair.remote.track.messageComplete) << "the reply to RETR is multi-line";
}

// The word comes from the first line of a send, so "NOOP" wins over the "RETR 2" behind it, while
// a send that follows a finished line replaces it. A send that goes on with an unfinished line
// leaves the word as it is: "RETR 1" and "23 4" stay RETR. A word of 70 letters is kept as its
// first 63. Only ASCII letters are raised, so the ü stays as it was.
TEST(MailCommand, FirstWordOfTheFirstLineSent) {
  struct Case {
    std::vector<std::string> sends;
    std::string command;
  } cases[] = {
      {{"retr 1\r\n"}, "RETR"},
      {{"Quit\r\n"}, "QUIT"},
      {{"NOOP\r\nRETR 2\r\n"}, "NOOP"},
      {{std::string(70, 'a') + "\r\n"}, std::string(63, 'A')},
      {{std::string(70, 'a') + " x\r\n"}, std::string(63, 'A')},
      {{"\r\n"}, ""},
      {{"RETR 1\r\n", "QUIT\r\n"}, "QUIT"},
      {{"RE", "TR 1\r\n"}, "RETR"},
      {{"RETR", " 1", "\r\n"}, "RETR"},
      {{"RETR 1", "23 4\r\n"}, "RETR"},
      {{"LI", "ST\r", "\n"}, "LIST"},
      {{"LIST\r", "\n", "RETR 1\r\n"}, "RETR"},
      {{"LIST\r", "\nQUIT\r\n", "RETR 1\r\n"}, "RETR"},
      {{"ümlaut x\r\n"}, "üMLAUT"},
  };
  for (const Case& c : cases) {
    TrackSide remote;
    std::string all;
    for (const std::string& s : c.sends) {
      all += s;
      remote.Sent(FOLLOW_POP3, KIND_SENT_TO_SERVER, s);
    }
    EXPECT_EQ(std::string(remote.track.mail.command), c.command) << Printable(all);
  }
}

TEST(MailCommand, OnlyMailSendsToTheServerCount) {
  TrackSide remote;
  remote.Sent(FOLLOW_SMTP, KIND_SENT_TO_CLIENT, "HELO x\r\n");
  EXPECT_STREQ(remote.track.mail.command, "");
  remote.Sent(FOLLOW_HTTP, KIND_OWN_CONNECT, "CONNECT h:25 HTTP/1.0\r\n\r\n");
  EXPECT_STREQ(remote.track.mail.command, "");
  remote.Sent(FOLLOW_HTTP, KIND_SENT_TO_SERVER, "RETR 1\r\n");
  EXPECT_STREQ(remote.track.mail.command, "");
  // With a mail protocol followed, the relay's own CONNECT leaves its word too. The three sends
  // before it must leave nothing on the same side, so their order ahead of this one matters.
  remote.Sent(FOLLOW_SMTP, KIND_OWN_CONNECT, "CONNECT h:25 HTTP/1.0\r\n\r\n");
  EXPECT_STREQ(remote.track.mail.command, "CONNECT");
}

TEST(MailSent, HttpChangesNothing) {
  TrackSide client;
  MESSAGE_TRACK before = client.track;
  for (TRACK_KIND kind : {KIND_SENT_TO_CLIENT, KIND_SENT_TO_SERVER, KIND_OWN_CONNECT}) {
    // The text holds both a 354 reply and a RETR command, so either one would leave a trace if
    // HTTP sends were looked at as mail.
    client.Sent(FOLLOW_HTTP, kind, "354 go\r\nRETR 1\r\n");
  }
  // The whole struct is compared byte by byte, so a field added later is covered without a change
  // here.
  EXPECT_EQ(std::memcmp(&before, &client.track, sizeof before), 0);
  EXPECT_EQ(client.Tail(), std::string(16, '\0'));
}

// --- pipelined commands -------------------------------------------------

// Fault: with commands pipelined, the server's turn ended with the first
// reply; the others were left unread until the time-out. Each command line
// (and each mail text) is owed one reply, read to its final line.
TEST(MailPipelining, TheTurnEndsWithTheReplyToTheLastCommand) {
  // Replies are counted, not receives. For RSET and EHLO two are owed: the first receive ends one
  // and opens the other, which runs on to "250 HELP". In POP3 the form of a reply goes by the
  // command in the same place, so a listing uses up its dot line before the next reply begins.
  struct Case {
    const char* name;
    int32_t protocol;
    const char* commands;
    std::vector<std::string> replies;
    std::vector<bool> completeAfter;
  } cases[] = {
      {"smtp: three replies in three receives", FOLLOW_SMTP, "MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n",
       {"250 Ok\r\n", "250 Ok\r\n", "354 go\r\n"}, {false, false, true}},
      {"smtp: a multi-line reply among them", FOLLOW_SMTP, "RSET\r\nEHLO x\r\n",
       {"250 Ok\r\n250-x\r\n", "250-PIPELINING\r\n", "250 HELP\r\n"}, {false, false, true}},
      {"smtp: bare LF ends a command line too", FOLLOW_SMTP, "NOOP\nNOOP\r\n",
       {"250 a\r\n", "250 b\r\n"}, {false, true}},
      {"smtp: twenty RCPTs", FOLLOW_SMTP,
       "RCPT TO:<1@x>\r\nRCPT TO:<2@x>\r\nRCPT TO:<3@x>\r\nRCPT TO:<4@x>\r\nRCPT TO:<5@x>\r\n"
       "RCPT TO:<6@x>\r\nRCPT TO:<7@x>\r\nRCPT TO:<8@x>\r\nRCPT TO:<9@x>\r\nRCPT TO:<10@x>\r\n"
       "RCPT TO:<11@x>\r\nRCPT TO:<12@x>\r\nRCPT TO:<13@x>\r\nRCPT TO:<14@x>\r\nRCPT TO:<15@x>\r\n"
       "RCPT TO:<16@x>\r\nRCPT TO:<17@x>\r\nRCPT TO:<18@x>\r\nRCPT TO:<19@x>\r\nRCPT TO:<20@x>\r\n",
       {std::string(19 * 8, ' '), "250 Ok\r\n"}, {false, true}},
      {"pop3: one-line replies", FOLLOW_POP3, "USER a\r\nPASS b\r\nSTAT\r\n",
       {"+OK\r\n+OK in\r\n", "+OK 2 3\r\n"}, {false, true}},
      {"pop3: a listing cut at its dot line", FOLLOW_POP3, "LIST\r\nQUIT\r\n",
       {"+OK\r\n1 2\r\n.", "\r\n+OK bye\r\n"}, {false, true}},
      {"pop3: the dot line at once behind the first", FOLLOW_POP3, "LIST\r\nNOOP\r\n",
       {"+OK 0 messages\r\n.\r\n", "+OK\r\n"}, {false, true}},
      {"pop3: an error has no listing", FOLLOW_POP3, "RETR 9\r\nRETR 1\r\n",
       {"-ERR no such message\r\n", "+OK\r\nx\r\n.\r\n"}, {false, true}},
      {"pop3: a dot line in a one-line reply's place ends nothing more", FOLLOW_POP3, "STAT\r\nRETR 1\r\n",
       {"+OK 1 1\r\n+OK\r\n", ".\r\n"}, {false, true}},
  };
  // Not const, because the row with twenty commands has its first reply rewritten below.
  for (Case& c : cases) {
    // Twenty replies: nineteen put in place of the spaces.
    if (c.replies[0].find_first_not_of(' ') == std::string::npos) {
      // "250 Ok\r\n" is 8 bytes long, so 152 spaces give 152 / 8 = 19 replies. The row's second
      // receive brings the twentieth, one for each RCPT.
      std::string replies;
      for (size_t i = 0; i < c.replies[0].size() / 8; ++i) replies += "250 Ok\r\n";
      c.replies[0] = replies;
    }
    SCOPED_TRACE(c.name);
    TrackPair pair(c.protocol);
    pair.FromServer(c.protocol == FOLLOW_SMTP ? "220 ready\r\n" : "+OK ready\r\n");
    pair.FromClient(c.commands);
    EXPECT_TRUE(pair.client.track.messageComplete);
    for (size_t i = 0; i < c.replies.size(); ++i) {
      pair.FromServer(c.replies[i]);
      EXPECT_EQ(pair.remote.track.messageComplete != 0, c.completeAfter[i]) << "after reply receive " << i;
    }
    // The next turn is in step.
    pair.FromClient("NOOP\r\n");
    pair.FromServer(c.protocol == FOLLOW_SMTP ? "250 ok\r\n" : "+OK\r\n");
    EXPECT_TRUE(pair.remote.track.messageComplete) << "the next command's reply";
  }
}

// A turn of one side, and whether that side's message is complete after it.
struct Step {
  bool fromServer;
  std::string bytes;
  bool complete;
};

// Only the side that has just sent is checked, so a change to the other side shows at that side's
// next step. The pair is taken by reference and keeps its state, which lets a caller feed bytes
// before the steps. A failed check does not stop the run, so later steps may fail in its wake.
void RunSteps(TrackPair& pair, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.fromServer) {
      pair.FromServer(step.bytes);
    } else {
      pair.FromClient(step.bytes);
    }
    const MESSAGE_TRACK& side = step.fromServer ? pair.remote.track : pair.client.track;
    EXPECT_EQ(side.messageComplete != 0, step.complete) << "after step " << i << ": " << Printable(step.bytes);
  }
}

// swaks --pipeline, and smtplib's send of a mail: MAIL, RCPT and DATA in
// one write; their replies cut anywhere still send the client to its mail
// text with the 354, and the mail's reply and QUIT's pipelined behind the
// dot line are both read.
TEST(MailPipelining, MailTextBehindPipelinedReplies) {
  const std::string replies = "250 2.1.0 Ok\r\n250 2.1.5 Ok\r\n354 End data with <CR><LF>.<CR><LF>\r\n";
  for (size_t cut = 1; cut < replies.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    TrackPair pair(FOLLOW_SMTP);
    pair.FromServer("220 ready\r\n");
    pair.FromClient("MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n");
    pair.FromServer(replies.substr(0, cut));
    EXPECT_FALSE(pair.remote.track.messageComplete);
    // The two 250 lines are 14 bytes each, so 354 starts at 28 and the limit is 32. Up to a cut at
    // 31 at most the bare digits have come, which settles nothing. From 32 on the space is there
    // too, and the client may already have been switched.
    if (cut < replies.find("354") + 4) {
      EXPECT_TRUE(pair.client.track.messageComplete) << "no mail text before the 354 tells";
    }
    pair.FromServer(replies.substr(cut));
    EXPECT_TRUE(pair.remote.track.messageComplete);
    // The steps below make sense only in mail text, so a failure here ends the whole test and not
    // just this cut.
    ASSERT_FALSE(pair.client.track.messageComplete) << "the mail text follows";
    RunSteps(pair, {{false, "Subject: x\r\n\r\nQUIT\r\n", false},  // a command word in mail text is text
                    {false, ".\r\nQUIT\r\n", true},
                    {true, "250 2.0.0 Ok: queued\r\n", false},  // QUIT's reply is owed too
                    {true, "221 2.0.0 Bye\r\n", true}});
  }
}

// A command cut behind the dot line goes on as a command in the next receive.
TEST(MailPipelining, CommandCutBehindTheDotLine) {
  TrackPair pair(FOLLOW_SMTP);
  // The dot line ends the mail text, but "QU" behind it is an unfinished command, so the client's
  // turn stays open until "IT\r\n". Two replies are then owed, one for the mail and one for QUIT.
  RunSteps(pair, {{true, "354 go\r\n", true},
                  {false, "text\r\n.\r\nQU", false},
                  {false, "IT\r\n", true},
                  {true, "250 queued\r\n", false},
                  {true, "221 bye\r\n", true}});
}

// The listing form of each reply comes from its own command, however the
// commands were cut.
TEST(MailPipelining, Pop3ListingsByTheirCommands) {
  const std::string commands = "STAT\r\nLIST 1\r\nLIST\r\nUIDL 2\r\nTOP 1 0\r\nCAPA\r\nDELE 1\r\n";
  const std::string replies =
      "+OK 2 9\r\n+OK 1 4\r\n+OK\r\n1 4\r\n2 5\r\n.\r\n+OK 2 b\r\n+OK\r\nS: x\r\n.\r\n"
      "+OK\r\nTOP\r\nPIPELINING\r\n.\r\n+OK deleted\r\n";
  // A cut right behind "STAT\r\n" makes two finished sends with no reply between them. The second
  // must add to what is owed and not start the count anew, or the turn would end before the
  // seventh reply.
  for (size_t cut = 1; cut < commands.size(); ++cut) {
    SCOPED_TRACE("commands cut at " + std::to_string(cut));
    TrackPair pair(FOLLOW_POP3);
    pair.FromServer("+OK ready\r\n");
    pair.FromClient(commands.substr(0, cut));
    pair.FromClient(commands.substr(cut));
    ASSERT_TRUE(pair.client.track.messageComplete);
    for (size_t end = 1; end < replies.size(); ++end) {
      // Every prefix starts from the state just after the commands. The copy must share no track
      // state with pair, or one prefix would use up replies owed to the next and the full run
      // below would be out of step.
      TrackPair at = pair;
      at.FromServer(replies.substr(0, end));
      ASSERT_FALSE(at.remote.track.messageComplete) << "replies up to " << end;
    }
    pair.FromServer(replies);
    EXPECT_TRUE(pair.remote.track.messageComplete);
  }
}

// A server that sends more than it owes: the extra reply is passed on as
// part of the turn, and the count is back in step for the next command.
TEST(MailPipelining, RepliesOwedByNoCommandPutTheCountBackInStep) {
  TrackPair pair(FOLLOW_SMTP);
  // NOOP is owed one reply and two arrive, so the count must stop at nothing owed. If the extra
  // reply were held as credit, the first 250 after MAIL and RCPT would already end the turn.
  RunSteps(pair, {{true, "220 ready\r\n", true},
                  {false, "NOOP\r\n", true},
                  {true, "250 ok\r\n250 unasked\r\n", true},
                  {false, "MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\n", true},
                  {true, "250 ok\r\n", false},  // the unasked reply answers none of these
                  {true, "250 ok\r\n", true}});
}

// --- the proxy's answer to the relay's CONNECT, then the greeting -------

struct ProxyAnswerCase {
  const char* name;
  std::string answer;
  // False means the server's turn stays open after the answer, so that the greeting is waited for.
  bool complete;
};

// Only one form of answer keeps the turn open: a 200 with its reason text that ends at the blank
// line. A refusal, an answer that lacks a part, or one that already carries data behind the blank
// line is complete at once.
TEST(MailConnectAnswer, CleanTunnelWaitsForTheGreeting) {
  const ProxyAnswerCase cases[] = {
      {"200, nothing behind", "HTTP/1.0 200 Connection established\r\n\r\n", false},
      {"200 with the greeting", "HTTP/1.0 200 Connection established\r\n\r\n220 mail\r\n", true},
      {"403", "HTTP/1.0 403 Forbidden\r\n\r\n", true},
      {"200 without reason text", "HTTP/1.0 200\r\n\r\n", true},
      {"no blank line", "HTTP/1.0 200 OK\r\n", true},
      {"200 only behind the blank line", "HTTP/1.0 403 No\r\n\r\n 200 \r\n", true},
  };
  for (int32_t protocol : {FOLLOW_SMTP, FOLLOW_POP3}) {
    for (const ProxyAnswerCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (protocol == FOLLOW_SMTP ? " smtp" : " pop3"));
      TrackPair pair(protocol);
      // The remote side is driven directly, since this exchange is between the relay and the proxy
      // and has its own kinds. The CONNECT goes first, as the answer belongs to it.
      pair.remote.Sent(protocol, KIND_OWN_CONNECT, "CONNECT mail:25 HTTP/1.0\r\n\r\n");
      pair.remote.Receive(protocol, KIND_PROXY_ANSWER, pair.client.track, c.answer);
      EXPECT_EQ(pair.remote.track.messageComplete != 0, c.complete);
      if (!c.complete) {
        // The greeting is cut in mid-line and still completes the turn, for both protocols: after
        // the relay's CONNECT, server data is not followed to its line end until the client has
        // sent a command.
        pair.remote.Receive(protocol, KIND_SERVER_DATA, pair.client.track, "220 mail.exa");
        EXPECT_TRUE(pair.remote.track.messageComplete) << "the data after a clean answer";
      }
    }
  }
}

TEST(MailConnectAnswer, TunnelDataBeforeTheFirstCommandIsCompleteAtOnce) {
  TrackPair pair(FOLLOW_SMTP);
  pair.remote.Sent(FOLLOW_SMTP, KIND_OWN_CONNECT, "CONNECT mail:25 HTTP/1.0\r\n\r\n");
  pair.remote.Receive(FOLLOW_SMTP, KIND_PROXY_ANSWER, pair.client.track, "HTTP/1.0 200 OK\r\n\r\n220-a\r\n");
  EXPECT_TRUE(pair.remote.track.messageComplete);
  pair.remote.Receive(FOLLOW_SMTP, KIND_SERVER_DATA, pair.client.track, "220-b");
  EXPECT_TRUE(pair.remote.track.messageComplete);
  // The first client command takes the place of CONNECT as the stored word. From here a hyphen
  // line keeps the turn open, while "220-a" and "220-b" before it did not.
  pair.FromClient("EHLO me\r\n");
  EXPECT_STREQ(pair.remote.track.mail.command, "EHLO");
  pair.FromServer("250-a\r\n");
  EXPECT_FALSE(pair.remote.track.messageComplete) << "after the first command replies are followed";
}

}  // namespace
