// README.md against the code it describes. The settings table against the
// key table: a key added, renamed or given another default without its
// row, or a row left for a key that is gone, fails here. The log lines:
// the sample line is the form the relay writes, and every way a connection
// can end has its row.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EndedPairSample.h"
#include "NameResolve.h"
#include "PairRecords.h"
#include "PairText.h"
#include "RelayMapping.h"
#include "SettingsKeys.h"

namespace {

const char* const TABLE_HEADER = "| key | field in the window | default | what it does |";
const char* const LOG_SECTION = "### What the log lines say";

std::string ReadmeText() {
  std::ifstream in(ZARNEL_README);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The subsection on the log lines, up to the next heading.
std::string LogSection() {
  std::string text = ReadmeText();
  size_t begin = text.find(LOG_SECTION);
  if (begin == std::string::npos) return "";
  size_t end = text.find("\n#", begin + 1);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The rows of the settings table, by their first cell, each as its cells.
std::map<std::string, std::vector<std::string>> SettingsRows() {
  std::ifstream in(ZARNEL_README);
  std::map<std::string, std::vector<std::string>> rows;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == TABLE_HEADER) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.empty() || line[0] != '|') break;
    if (line.rfind("|---", 0) == 0) continue;
    std::vector<std::string> cells;
    std::stringstream cut(line.substr(1));
    std::string cell;
    while (std::getline(cut, cell, '|')) {
      size_t begin = cell.find_first_not_of(' ');
      size_t end = cell.find_last_not_of(' ');
      cells.push_back(begin == std::string::npos ? "" : cell.substr(begin, end - begin + 1));
    }
    if (!cells.empty()) rows[cells[0]] = cells;
  }
  return rows;
}

// The first cell a key's row has: the key in backquotes; a multi-line key
// is written as its count key first.
std::string FirstCell(const SETTING_KEY& key) {
  if (key.kind == SETTING_LINES) return "`" + std::string(key.name) + "N`, `" + key.name + "1`, `" +
                                        key.name + "2`, …";
  return "`" + std::string(key.name) + "`";
}

// How the README writes the default of a key.
std::string DefaultCell(const SETTING_KEY& key, const DIALOG_SETTINGS& defaults) {
  switch (key.kind) {
    case SETTING_TEXT: {
      const std::string& text = defaults.*key.text;
      return text.empty() ? "empty" : "`" + text + "`";
    }
    case SETTING_INDEX:
    case SETTING_CHECK: {
      int value = defaults.*key.value;
      return value < 0 ? "none" : "`" + std::to_string(value) + "`";
    }
    case SETTING_LINES:
      return "`" + std::string(key.name) + "N=0`";
  }
  return "";
}

TEST(ReadmeSettings, EveryKeyHasItsRowWithItsDefault) {
  auto rows = SettingsRows();
  ASSERT_FALSE(rows.empty()) << "no settings table in " << ZARNEL_README;
  const DIALOG_SETTINGS defaults;
  for (size_t i = 0; i < SETTING_KEY_COUNT; ++i) {
    const SETTING_KEY& key = SETTING_KEYS[i];
    SCOPED_TRACE(key.name);
    auto row = rows.find(FirstCell(key));
    ASSERT_NE(row, rows.end()) << "no row " << FirstCell(key);
    ASSERT_EQ(row->second.size(), 4u);
    const std::string& cell = row->second[2];
    const std::string expected = DefaultCell(key, defaults);
    // "none: ..." may say what is chosen then.
    EXPECT_EQ(expected == "none" ? cell.substr(0, expected.size()) : cell, expected);
  }
}

// The keys zarnel-relay alone reads have their rows too; nothing is shown
// in the window, and none has a default.
TEST(ReadmeSettings, EveryRunnerKeyHasItsRow) {
  auto rows = SettingsRows();
  for (const char* name : RUNNER_KEYS) {
    SCOPED_TRACE(name);
    auto row = rows.find("`" + std::string(name) + "`");
    ASSERT_NE(row, rows.end());
    ASSERT_EQ(row->second.size(), 4u);
    EXPECT_EQ(row->second[1], "none (zarnel-relay only)");
    EXPECT_EQ(row->second[2], "empty");
  }
}

TEST(ReadmeSettings, EveryRowIsAKey) {
  auto rows = SettingsRows();
  for (const auto& [first, cells] : rows) {
    bool known = false;
    for (size_t i = 0; i < SETTING_KEY_COUNT && !known; ++i)
      known = FirstCell(SETTING_KEYS[i]) == first;
    for (const char* name : RUNNER_KEYS) known = known || "`" + std::string(name) + "`" == first;
    EXPECT_TRUE(known) << "row for no key: " << first;
  }
  EXPECT_EQ(rows.size(), SETTING_KEY_COUNT + std::size(RUNNER_KEYS));
}

TEST(ReadmeSettings, LimitsAreTheOnesStartChecks) {
  auto rows = SettingsRows();
  const struct {
    const char* key;
    std::string phrase;
  } cases[] = {
      {"`Timeout`", "1 to " + std::to_string(RELAY_TIMEOUT_MAX_S) + " seconds"},
      {"`BufSize`", "1 to " + std::to_string(RELAY_BUFFER_MAX_KB) + " KB"},
      {"`AddressOut`", "at most " + std::to_string(RELAY_HOST_MAX) + " characters"},
      {"`PortIn`", "1 to 65535"},
      {"`PortOut`", "1 to 65535"},
      {"`ProxyPort`", "1 to 65535"},
      {"`ProxyUser`", "at most " + std::to_string(RELAY_LOGIN_MAX) + " bytes"},
  };
  for (const auto& c : cases) {
    auto row = rows.find(c.key);
    ASSERT_NE(row, rows.end()) << c.key;
    EXPECT_NE(row->second[3].find(c.phrase), std::string::npos) << c.key << ": " << c.phrase;
  }
}


TEST(ReadmeLogLines, TheSampleLineIsTheFormTheRelayWrites) {
  const std::string line = EndedPairLine(SampleEnded(PAIR_END_CLIENT_CLOSED), {"127.0.0.1:8080", ""});
  EXPECT_NE(LogSection().find("\n    " + line + "\n"), std::string::npos) << line;
}

TEST(ReadmeLogLines, TheProxiedRouteIsWrittenAsShown) {
  ENDED_PAIR ended = SampleEnded(PAIR_END_CLIENT_CLOSED);
  ended.route = PROXY_SOCKS5;
  const std::string line = EndedPairLine(ended, {"127.0.0.1:8080", "127.0.0.1:1080"});
  const std::string route = "SOCKS5@127.0.0.1:1080";
  EXPECT_NE(line.find(" route=" + route + " "), std::string::npos) << line;
  EXPECT_NE(LogSection().find("`" + route + "`"), std::string::npos);
}

// The first cells of the table of ends, as written ("`a`, `b`").
std::vector<std::string> EndCells() {
  std::vector<std::string> cells;
  std::stringstream lines(LogSection());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("| `", 0) != 0) continue;
    size_t end = line.find(" |", 2);
    cells.push_back(line.substr(2, end == std::string::npos ? std::string::npos : end - 2));
  }
  return cells;
}

TEST(ReadmeLogLines, EveryEndHasItsRow) {
  const std::vector<std::string> cells = EndCells();
  ASSERT_FALSE(cells.empty());
  for (int32_t reason = PAIR_END_CLIENT_CLOSED; reason <= PAIR_END_CLOSED_BY_USER; ++reason) {
    const std::string text = "`" + std::string(PairEndText(reason)) + "`";
    bool found = false;
    for (const std::string& cell : cells) found = found || cell.find(text) != std::string::npos;
    EXPECT_TRUE(found) << "no row for end=" << text;
  }
}

}  // namespace
