#pragma once
// Menus as data: one popup with its name and its items, each a command
// number and a label (& marks the access key).
#include <cstddef>

struct MENU_ITEM {
  int command;
  const char* text;
};

struct MENU_TEMPLATE {
  int id;
  const char* popupName;
  const MENU_ITEM* items;
  size_t count;
};
