// Messages on standard error in the form "bndtool: what: why".
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The parts one after the other.
std::string concat(std::initializer_list<std::string_view> parts);

// Writes "bndtool: " + message + a line break to standard error.
void print_error(std::string_view message);

// Bytes from the archive made safe for a terminal: control bytes (below
// 0x20, 0x7F, and 0x80 to 0x9F, which some terminals also obey) as \xNN.
std::string escaped(std::string_view text);

// A path or name between single quotes, escaped.
std::string in_quotes(std::string_view text);

// The system's text for an errno value; `fallback` when there is none (0).
std::string reason_text(int error_number, const char* fallback = "unknown error");

// A system message without the line break or full stop some platforms end it with.
std::string trimmed_message(std::string message);
