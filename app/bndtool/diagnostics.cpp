/*
 * Builds the tool's messages and writes them to standard error. Names taken from outside pass
 * through escaped before in_quotes puts them between quotes, and the text for an errno value
 * passes through trimmed_message, so that either can stand inside a longer line.
 */
#include "diagnostics.h"

#include <cstdio>
#include <cstring>

#include "common/report.h"
#include "platform/unicode.h"

void print_error(std::string_view message) {
  std::string line = "bndtool: ";
  line += message;
  line += '\n';
  write_text(stderr, line);
  std::fflush(stderr);
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

std::string escaped(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // The unsigned value keeps bytes from 0x80 up from comparing as negative. ESC, 0x1B, comes out
    // as \x1b.
    if (b < 0x20 || (b >= 0x7F && b <= 0x9F)) {
      shown += "\\x";
      shown += digits[b >> 4];
      shown += digits[b & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string in_quotes(std::string_view text) { return concat({"'", escaped(text), "'"}); }

std::string reason_text(int error_number, const char* fallback) {
  // strerror has a text for 0 too, one that speaks of success, so 0 must take the fallback.
  if (error_number == 0) return fallback;
  return trimmed_message(std::strerror(error_number));
}

std::string trimmed_message(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  return message;
}
