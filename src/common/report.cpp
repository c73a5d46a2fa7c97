/*
 * Keeps one shared do-nothing reporter as default, and counts damage before reporting it.
 */
#include "common/report.h"

#include "common/run_context.h"

Reporter RunContext::silent_reporter;

void report_damaged(RunContext& run, std::string_view name, const char* why) {
  ++run.damaged_entries;
  run.reporter->damaged(name, why);
}
