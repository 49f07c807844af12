#pragma once
// What this process may do with files and directories; the settings code
// asks before it picks where its file lives (ChooseSettingsFile).
#include <string>

// 0 when this process may create files in `directory`, otherwise -1 with
// errno (EACCES, EROFS, ENOENT, ...).
int DirectoryWritable(const std::string& directory);
