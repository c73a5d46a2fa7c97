/*
 * Records damage in the run before telling its reporter, supplies the silent reporter a run starts
 * with, and turns raw name bytes into displayable text.
 */
#include "common/report.h"

#include "common/run_context.h"

Reporter RunContext::silent_reporter;

void report_damaged(RunContext& run, std::string_view name, const char* why) {
  ++run.damaged_entries;
  run.last_damage = why;
  run.reporter->damaged(name, why);
}

std::string shown_bytes(std::string_view raw) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    // Doubled so that a backslash in the name cannot be mistaken for the start of an escape.
    if (b == '\\') {
      s += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      s += c;
    } else {
      s += "\\x";
      s += digits[b >> 4];
      s += digits[b & 15];
    }
  }
  return s;
}

std::string printable_name(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    unsigned char b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay as they are, and the length never changes.
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return shown;
}
