#include "common/report.h"

#include "common/run_context.h"

Reporter RunContext::silent_reporter;

void report_damaged(RunContext& run, std::string_view name, const char* why) {
  ++run.damaged_entries;
  run.last_damage = why;
  run.reporter->damaged(name, why);
}

std::string printable_name(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return shown;
}
