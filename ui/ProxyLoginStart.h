#pragma once
// What Start adds for the proxy login: the login put into the engine's
// start record (or refused), and whether to warn that anyone who reaches
// the listening port may use it. The window calls only these two.
//
// To replace at the merge with ui/core: the bodies in ProxyLoginStart.cpp
// stand in for AttachProxyPassword and OpenDoorWarning, which each become
// a one-line call; the callers do not change.
#include <string>

#include "RelayMapping.h"

// Puts the login of `settings` with `password` into `relay` (a record
// MakeRelaySettings filled from the same settings). `settings` and
// `password` must outlive the start. START_OK, or a refusal code with the
// text the window shows in *message; the password is never in the text.
int AttachStartLogin(const DIALOG_SETTINGS& settings, const std::string& password,
                     RELAY_TEXTS* texts, RELAY_SETTINGS* relay, std::string* message);

// True, with the warning in *text, when the login would be open to every
// client that reaches the port of `settings` on `bind`.
bool StartOpenDoorWarning(const DIALOG_SETTINGS& settings, const Endpoint& bind,
                          std::string* text);

// Whether Start uses a login at all: a proxy with a user name.
bool UsesProxyLogin(const DIALOG_SETTINGS& settings);
