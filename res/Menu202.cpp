#include "Menu202.h"

#include "ControlIds.h"

namespace {

const MENU_ITEM ITEMS[] = {
    {ID_HIDE_SHOW, "Hide/Show"},
    {ID_EXIT, "E&xit"},
};

}  // namespace

const MENU_TEMPLATE MENU_202 = {IDR_TRAY_MENU, "_TRAY_", ITEMS, sizeof ITEMS / sizeof ITEMS[0]};
