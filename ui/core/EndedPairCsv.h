#pragma once
// Ended pairs as CSV for a spreadsheet or a script: a header line, then one
// record per pair, every line ended by CR LF; a field holding a comma, a
// double quote, CR or LF is quoted, its quotes doubled. Numbers are exact
// (bytes, milliseconds), the time is UTC in ISO 8601 with milliseconds
// ("2026-12-19T03:40:00.123Z"), as in zarnel-relay's log lines.
//
//   time_utc,pair,client,destination,route,proxy,remote,protocol,end,
//   from_client,to_client,duration_ms,error,cause
//
// A client refused before it had a pair (id 0) has only the time, the
// client, the end and its cause.
#include <string>

#include "FailureTally.h"
#include "PairRecords.h"
#include "PairText.h"

// The address connected to, where the route's own text does not say it
// already (a name's address, or the one last tried); else empty.
std::string EndedPairRemote(const ENDED_PAIR& ended, const PAIR_ROUTE& route);

std::string CsvField(const std::string& text);
// The header line, with its CR LF.
std::string EndedPairCsvHeader();
// One record, with its CR LF.
std::string EndedPairCsvRecord(const ENDED_PAIR& ended, const PAIR_ROUTE& route);
