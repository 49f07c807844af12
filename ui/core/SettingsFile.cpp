/*
 * Moves DIALOG_SETTINGS to and from an ini file by walking SETTING_KEYS: an entry's kind selects
 * the conversion, its member pointer the field. Loading passes the field's current value as the
 * default, so the record must hold its starting values beforehand. Saving loads the file first,
 * overwrites the table's keys in memory and stores the result, so that the other keys go back with
 * it.
 */
#include "SettingsFile.h"

#include <algorithm>

#include "FileAccess.h"
#include "ProfileFile.h"

namespace {

std::string Capped(const std::string& text) { return text.substr(0, SETTINGS_TEXT_MAX); }

}  // namespace

void LoadTextLines(const CProfileFile& profile, const char* keyBase, std::string* text) {
  std::string base(keyBase);
  // The default of -1 tells a missing count from a stored 0: the first leaves the text alone, the
  // second empties it.
  int count = profile.ReadInt(SETTINGS_SECTION, (base + "N").c_str(), -1);
  if (count < 0) return;
  // A count beyond the file's lines names keys that cannot be there.
  if (static_cast<size_t>(count) > profile.LineCount())
    count = static_cast<int>(profile.LineCount());
  std::string collected;
  for (int i = 1; i <= count; ++i) {
    std::string line =
        profile.ReadString(SETTINGS_SECTION, (base + std::to_string(i)).c_str(), "");
    if (line.empty()) continue;
    if (!collected.empty()) collected += "\r\n";
    collected += line;
  }
  *text = collected;
}

void SaveTextLines(CProfileFile& profile, const char* keyBase, const std::string& text) {
  std::string base(keyBase);
  int count = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      ++count;
      profile.WriteString(SETTINGS_SECTION, (base + std::to_string(count)).c_str(),
                          text.substr(start, end - start));
    }
    if (end == text.size()) break;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  // Written even when 0: without a count, a later load would keep its old text.
  profile.WriteString(SETTINGS_SECTION, (base + "N").c_str(), std::to_string(count));
}

int LoadSettings(const std::string& file, DIALOG_SETTINGS* settings, bool* hasSection) {
  CProfileFile profile;
  int loaded = profile.Load(file);
  if (hasSection != nullptr) *hasSection = profile.HasSection(SETTINGS_SECTION);
  for (size_t i = 0; i < SETTING_KEY_COUNT; ++i) {
    const SETTING_KEY& key = SETTING_KEYS[i];
    switch (key.kind) {
      case SETTING_TEXT: {
        std::string& field = settings->*key.text;
        // The default is cut too, so the field ends within SETTINGS_TEXT_MAX even when the key is
        // missing.
        field = Capped(profile.ReadString(SETTINGS_SECTION, key.name, Capped(field)));
        break;
      }
      case SETTING_INDEX:
        settings->*key.value = profile.ReadInt(SETTINGS_SECTION, key.name, settings->*key.value);
        break;
      case SETTING_CHECK:
        settings->*key.value =
            profile.ReadInt(SETTINGS_SECTION, key.name, settings->*key.value) != 0 ? 1 : 0;
        break;
      case SETTING_LINES:
        LoadTextLines(profile, key.name, &(settings->*key.text));
        break;
    }
  }
  return loaded;
}

int SaveSettings(const std::string& file, const DIALOG_SETTINGS& settings) {
  CProfileFile profile;
  int loaded = profile.Load(file);
  // Never replace a file that exists but could not be read whole.
  if (loaded != 0 && loaded != ENOENT) return loaded;
  for (size_t i = 0; i < SETTING_KEY_COUNT; ++i) {
    const SETTING_KEY& key = SETTING_KEYS[i];
    switch (key.kind) {
      case SETTING_TEXT:
        profile.WriteString(SETTINGS_SECTION, key.name, Capped(settings.*key.text));
        break;
      case SETTING_INDEX:
        profile.WriteString(SETTINGS_SECTION, key.name, std::to_string(settings.*key.value));
        break;
      case SETTING_CHECK:
        profile.WriteString(SETTINGS_SECTION, key.name, settings.*key.value != 0 ? "1" : "0");
        break;
      case SETTING_LINES:
        SaveTextLines(profile, key.name, settings.*key.text);
        break;
    }
  }
  return profile.Store(file);
}

std::string ChooseSettingsFile(const std::string& executableDirectory,
                               const std::string& fallbackDirectory, const char* fileName) {
  // DirectoryWritable reports success as 0; an empty name is ruled out before it is asked.
  bool besideExecutable =
      !executableDirectory.empty() && DirectoryWritable(executableDirectory) == 0;
  const std::string& directory = besideExecutable ? executableDirectory : fallbackDirectory;
  // An empty directory gives the bare name, relative to the working directory; adding a slash
  // would point at the root.
  if (directory.empty() || directory.back() == '/') return directory + fileName;
  return directory + "/" + fileName;
}
