/*
 * Defines the tray popup as constant data, pairing each command number with a translatable label.
 */
#include "Menu202.h"

#include "ControlIds.h"
#include "MessageText.h"

namespace {

const MENU_ITEM ITEMS[] = {
    {ID_HIDE_SHOW, ZTR_NOOP("Resources", "Hide/Show")},
    {ID_EXIT, ZTR_NOOP("Resources", "E&xit")},
};

}  // namespace

const MENU_TEMPLATE MENU_202 = {IDR_TRAY_MENU, "_TRAY_", ITEMS, sizeof ITEMS / sizeof ITEMS[0]};
