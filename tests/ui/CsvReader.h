#pragma once
// A small reader of CSV as RFC 4180 writes it, for the tests that check
// what the log copies: records of fields, quoted fields with doubled
// quotes, CR LF between records. Returns false on a malformed text.
#include <string>
#include <vector>

using CsvRecords = std::vector<std::vector<std::string>>;

inline bool ReadCsv(const std::string& text, CsvRecords* records) {
  records->clear();
  std::vector<std::string> record;
  std::string field;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return false;
        if (text[i] != '"') {
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          break;
        }
      }
      ++i;
      if (i < text.size() && text[i] != ',' && text[i] != '\r') return false;
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\r') {
        if (text[i] == '"' || text[i] == '\n') return false;
        field += text[i++];
      }
    }
    record.push_back(field);
    field.clear();
    if (i < text.size() && text[i] == ',') {
      ++i;
      if (i == text.size()) return false;
      continue;
    }
    if (text.compare(i, 2, "\r\n") != 0) return false;
    i += 2;
    records->push_back(record);
    record.clear();
  }
  return record.empty();
}
