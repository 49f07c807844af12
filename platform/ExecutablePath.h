#pragma once
// Where the running program's executable lies.
#include <string>

// The directory of the executable, without a trailing slash ("/" for a
// program in the root): 0 or the errno of the failed lookup.
int ExecutableDirectory(std::string* directory);
