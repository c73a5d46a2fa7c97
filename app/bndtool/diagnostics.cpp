#include "diagnostics.h"

#include <cstdio>
#include <cstring>

#include "common/report.h"

void print_error(std::string_view message) {
  std::string line = "bndtool: ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

std::string in_quotes(std::string_view text) { return concat({"'", printable_name(text), "'"}); }

std::string reason_text(int error_number, const char* fallback) {
  if (error_number == 0) return fallback;
  return trimmed_message(std::strerror(error_number));
}

std::string trimmed_message(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  return message;
}
