#pragma once
// The open door: a run that listens beyond this machine, admits every
// client and passes them all to the proxy under the user's own login, so
// that anyone who finds the port uses that login. Start warns of it (the
// window asks once, zarnel-relay prints it and starts anyway).
#include <string>

#include "Endpoint.h"
#include "MessageText.h"
#include "SettingsKeys.h"

// True, with the warning in *text, when `settings` use a proxy with a
// login (a Proxy User), `bind` is no loopback address and the filter
// admits every client: "Allow" with no entries, or "Deny" with an entry
// of prefix /0 for a family `bind` takes.
// *text is in English; the window takes the MESSAGE_TEXT to translate it.
bool OpenDoorWarning(const DIALOG_SETTINGS& settings, const Endpoint& bind, std::string* text);
bool OpenDoorWarning(const DIALOG_SETTINGS& settings, const Endpoint& bind, MESSAGE_TEXT* text);
