#pragma once
// Memory that held a secret, cleared so that the compiler cannot drop the
// stores as dead.
#include <cstddef>

void WipeSecret(void* data, size_t bytes);
