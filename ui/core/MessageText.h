#pragma once
// A message that code without Qt makes for both front ends: its English
// source text, with %1, %2 ... where values go, and those values.
// zarnel-relay prints English(); the window looks the source up in its
// context, in the user's language, and puts the same values in.
//
// ZTR_NOOP(context, text) marks a text for the translation catalogue:
// lupdate reads it as QT_TRANSLATE_NOOP; to the compiler it is the text.
#include <string>
#include <vector>

#define ZTR_NOOP(context, text) text

struct MESSAGE_TEXT {
  const char* context = "";
  const char* source = "";
  std::vector<std::string> values;

  bool Empty() const { return *source == '\0'; }
  std::string English() const;
};

// `text` with each %1 to %9 replaced by values[n - 1], in one pass, so a
// value that holds a '%' stays as it is; a marker without a value stays.
std::string FillPlaceholders(const std::string& text, const std::vector<std::string>& values);
