#include "SettingsFile.h"

#include <algorithm>

#include "FileAccess.h"
#include "ProfileFile.h"

namespace {

// Each stored line costs at least one character and its CR LF.
constexpr int MAX_TEXT_LINES = static_cast<int>((SETTINGS_TEXT_MAX + 2) / 3);

std::string Capped(const std::string& text) { return text.substr(0, SETTINGS_TEXT_MAX); }

}  // namespace

void LoadTextLines(const CProfileFile& profile, const char* keyBase, std::string* text) {
  std::string base(keyBase);
  int count = profile.ReadInt(SETTINGS_SECTION, (base + "N").c_str(), -1);
  if (count < 0) return;
  if (count > MAX_TEXT_LINES) count = MAX_TEXT_LINES;
  std::string collected;
  size_t room = SETTINGS_TEXT_MAX;
  for (int i = 1; i <= count; ++i) {
    size_t separator = collected.empty() ? 0 : 2;
    if (room <= separator) break;
    std::string line =
        profile.ReadString(SETTINGS_SECTION, (base + std::to_string(i)).c_str(), "");
    if (line.empty()) continue;
    line.resize(std::min(line.size(), room - separator));
    if (separator != 0) collected += "\r\n";
    collected += line;
    room -= line.size() + separator;
  }
  *text = collected;
}

void SaveTextLines(CProfileFile& profile, const char* keyBase, const std::string& text) {
  std::string base(keyBase);
  std::string capped = Capped(text);
  int count = 0;
  size_t start = 0;
  while (start <= capped.size()) {
    size_t newline = capped.find('\n', start);
    size_t end = newline == std::string::npos ? capped.size() : newline;
    size_t length = end - start;
    if (newline != std::string::npos && length > 0 && capped[end - 1] == '\r') --length;
    if (length > 0) {
      ++count;
      profile.WriteString(SETTINGS_SECTION, (base + std::to_string(count)).c_str(),
                          capped.substr(start, length));
    }
    if (newline == std::string::npos) break;
    start = newline + 1;
  }
  profile.WriteString(SETTINGS_SECTION, (base + "N").c_str(), std::to_string(count));
}

int LoadSettings(const std::string& file, DIALOG_SETTINGS* settings) {
  CProfileFile profile;
  int loaded = profile.Load(file);
  for (size_t i = 0; i < SETTING_KEY_COUNT; ++i) {
    const SETTING_KEY& key = SETTING_KEYS[i];
    switch (key.kind) {
      case SETTING_TEXT: {
        std::string& field = settings->*key.text;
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
  bool besideExecutable =
      !executableDirectory.empty() && DirectoryWritable(executableDirectory) == 0;
  const std::string& directory = besideExecutable ? executableDirectory : fallbackDirectory;
  if (directory.empty() || directory.back() == '/') return directory + fileName;
  return directory + "/" + fileName;
}
