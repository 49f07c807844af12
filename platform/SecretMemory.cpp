/*
 * Clears through explicit_bzero, because a plain memset could be optimized away.
 */
#include "SecretMemory.h"

#include <string.h>

void WipeSecret(void* data, size_t bytes) { explicit_bzero(data, bytes); }
