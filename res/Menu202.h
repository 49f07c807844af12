#pragma once
// The notification-area icon's menu.
#include "MenuTemplate.h"

extern const MENU_TEMPLATE MENU_202;
