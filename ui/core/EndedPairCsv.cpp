/*
 * Turns an ended pair and its route into one line of CSV. EndedPairCsvRecord collects the fields
 * as plain text and passes each through CsvField, so quoting happens in one place.
 */
#include "EndedPairCsv.h"

#include <cstdio>
#include <vector>

namespace {

// A host name of the settings, with its port.
std::string HostText(const std::string& endpoint) {
  return EscapedText(endpoint.c_str(), endpoint.size(), endpoint.size());
}

// A failed connect or a reset writes its number even when it is 0; a proxy's refusal with 0 leaves
// the column empty.
bool HasErrorNumber(const ENDED_PAIR& ended) {
  return ended.reason == PAIR_END_CONNECT_FAILED || ended.reason == PAIR_END_RESET ||
         (ended.reason == PAIR_END_PROXY_REFUSED && ended.error != 0);
}

}  // namespace


std::string EndedPairRemote(const ENDED_PAIR& ended, const PAIR_ROUTE& route) {
  if (ended.id == 0 || ended.remote.family == ENDPOINT_NONE) return std::string();
  std::string remote = EndpointText(ended.remote);
  // Compared with the hop really connected to: the destination on a direct route, else the proxy.
  return remote == (ended.route == PROXY_NONE ? route.destination : route.proxy) ? std::string() : remote;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // The field say "hi" becomes "say ""hi""".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string EndedPairCsvHeader() {
  return "time_utc,pair,client,destination,route,proxy,remote,protocol,end,from_client,to_client,"
         "duration_ms,error,cause\r\n";
}

std::string EndedPairCsvRecord(const ENDED_PAIR& ended, const PAIR_ROUTE& route) {
  const bool paired = ended.id != 0;
  // Empty rather than 0 without a pair, so that a refused client does not look like a pair that
  // moved no bytes.
  const auto number = [&](auto value) { return paired ? std::to_string(value) : std::string(); };
  // The order has to match EndedPairCsvHeader, column for column.
  const std::vector<std::string> fields = {
      UtcTimeText(ended.endedAt),
      number(ended.id),
      EndpointText(ended.client),
      paired ? HostText(route.destination) : std::string(),
      paired ? RouteName(ended.route) : std::string(),
      paired && ended.route != PROXY_NONE ? HostText(route.proxy) : std::string(),
      EndedPairRemote(ended, route),
      paired ? ProtocolName(ended.protocol) : std::string(),
      PairEndText(ended.reason),
      number(ended.bytesFromClient),
      number(ended.bytesToClient),
      number(ended.durationMs),
      HasErrorNumber(ended) ? std::to_string(ended.error) : std::string(),
      EndedPairCause(ended),
  };
  std::string record;
  for (const std::string& field : fields) {
    // The first field is told by its address, not its text, since later fields may hold equal text
    // and still need their comma.
    if (&field != &fields.front()) record += ',';
    record += CsvField(field);
  }
  return record + "\r\n";
}
