#pragma once
// Reading and writing DIALOG_SETTINGS in the "Options" section, key by key
// in table order. Failures are silent for the window: a file that cannot be
// read leaves every value as it was, one that cannot be written changes
// nothing; the error code is returned for callers that want it.
#include <string>

#include "SettingsKeys.h"

class CProfileFile;

// Longest text a one-line value can hold (the window's text scratch, less
// its NUL). Multi-line texts (the filter) are read and written whole: a cut
// list would be another filter.
inline constexpr size_t SETTINGS_TEXT_MAX = 32765;

// Each key present in `file` replaces its field; a missing key keeps it.
// 0 or the load error (ENOENT: no file). `hasSection`, when given, tells
// whether the file holds the section at all.
int LoadSettings(const std::string& file, DIALOG_SETTINGS* settings,
                 bool* hasSection = nullptr);
// Writes every field. Keys of other programs, and numbered lines above the
// new count, stay in the file. 0 or the error.
int SaveSettings(const std::string& file, const DIALOG_SETTINGS& settings);

// Multi-line text under the keys <base>N (the count) and <base>1..<base>N,
// one non-empty line each. Load: a missing count keeps `text`; otherwise the
// lines present, joined by CR LF. Save: lines ended by CR LF, LF or CR,
// empty ones skipped, the count written last.
void LoadTextLines(const CProfileFile& profile, const char* keyBase, std::string* text);
void SaveTextLines(CProfileFile& profile, const char* keyBase, const std::string& text);

// The settings file `fileName` in `executableDirectory` when that directory
// can be written, otherwise in `fallbackDirectory`.
std::string ChooseSettingsFile(const std::string& executableDirectory,
                               const std::string& fallbackDirectory,
                               const char* fileName = SETTINGS_FILE_NAME);
