#pragma once
// Who makes Zarnel and where to reach them: the one place for the link
// targets, their labels and the notice lines of both dialogs. The lines
// in words are translated; names, addresses and the version are not.

#include "MessageText.h"

#define ZARNEL_WEB_LABEL "www.zarnel.example"
#define ZARNEL_WEB_PAGE "https://zarnel.example/"
// The About box tells the page where the visitor came from.
#define ZARNEL_ABOUT_WEB_TARGET ZARNEL_WEB_PAGE "?referer=Zarnel.exe"
#define ZARNEL_MAIL_LABEL "developers@zarnel.example"
#define ZARNEL_MAIL_TARGET "mailto:" ZARNEL_MAIL_LABEL
#define ZARNEL_NOTICE ZTR_NOOP("Resources", "Copyright (C) The Zarnel developers")
#define ZARNEL_PRODUCT "Zarnel v1.6b"
#define ZARNEL_COMMENTS \
  ZTR_NOOP("Resources", "Please feel free to send your comments and suggestions to")
