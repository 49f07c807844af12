#pragma once
// The About box.
#include "DialogTemplate.h"

extern const DIALOG_TEMPLATE DIALOG_100;
