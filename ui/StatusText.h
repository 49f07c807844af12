#pragma once
// The relay's state in words, as the window's status line and the tray's
// tip show it: one set of pieces for both, so that the two never differ.
//
//   Running · 127.0.0.1:9999 → 127.0.0.1:80 · 3 connections ·
//   ↓1.2 MB/s ↑40 kB/s · 2 failed (last: connect failed, 111 Connection refused)
//
// ↓ ("in") is what the relay receives from its clients (the change of
// Inbound Bytes Read), ↑ ("out") what it sends them (Inbound Bytes Sent):
// the client side is the user's, as in the live view's graph. The
// failures are those of the current (or last) run. UI thread only.
#include <QString>
#include <QStringList>

#include <cstdint>

#include "PairText.h"

enum STATUS_STATE { STATUS_STOPPED, STATUS_RUNNING, STATUS_STOPPING };

struct STATUS_FACTS {
  STATUS_STATE state = STATUS_STOPPED;
  QString listen;  // "127.0.0.1:9999": the bind address with Port In
  PAIR_ROUTE route;
  int32_t proxyType = 0;  // PROXY_NONE
  int connections = 0;
  uint64_t inPerSecond = 0;
  uint64_t outPerSecond = 0;
  uint64_t failed = 0;
  QString lastFailure;  // FailureText of the last one
};

// "127.0.0.1:9999 → 127.0.0.1:80", "… → 127.0.0.1:80 via SOCKS5 127.0.0.1:1080".
QString RouteText(const STATUS_FACTS& facts);
// "1 connection", "3 connections".
QString ConnectionsText(int connections);
// "61 155 bytes": every digit, for a tooltip beside FormatBytes.
QString ExactBytesText(uint64_t bytes);
// "↓1.2 MB/s ↑40 kB/s".
QString RatesText(uint64_t inPerSecond, uint64_t outPerSecond);
// "2 failed (last: connect failed, 111 Connection refused)"; empty for none.
QString FailuresText(uint64_t failed, const QString& last);
// What the arrows and the failures count, for a tooltip.
QString StatusLegend();

// The status line's pieces, in order: Running/Stopping with the route, the
// connections and the rates; Stopped alone; the failures after either.
QStringList StatusSegments(const STATUS_FACTS& facts);
// "Zarnel — 3 connections, ↓1.2 MB/s ↑40 kB/s, 2 failed (last: …)",
// "Zarnel — stopped".
QString TrayTipText(const STATUS_FACTS& facts);
