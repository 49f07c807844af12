#pragma once
// The main dialog.
#include "DialogTemplate.h"

extern const DIALOG_TEMPLATE DIALOG_129;
