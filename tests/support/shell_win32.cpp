// run_command for the Windows build of the tests: the few shell forms that
// the tests write, read here and started with CreateProcess, since Windows
// has no POSIX shell to hand them to.
//
//   command      := pipeline { "&&" pipeline }
//   pipeline     := [ "echo" WORD... "|" ] simple
//   simple       := { NAME=WORD } [ "exec" ] PROGRAM { WORD | redirection }
//                 | "cd" WORD
//   redirection  := "<" WORD | ">" WORD | ">>" WORD | "2>" WORD | "2>>" WORD
//                 | "2>&1" | ">&2" | "1>&2"
//
// Words are read as the shell reads them: '...' literally, "..." with \",
// \\, \$ and \` as escapes, a backslash outside quotes escaping the next
// character. /dev/null stands for NUL. A PROGRAM with a slash or backslash is
// a path from the current folder (as `cd` left it), found as given or with
// ".exe"; a bare name is looked up in PATH. A name found nowhere (a Linux
// program such as /usr/bin/python3 or unshare) ends the command with 127, as
// a shell's "command not found" does; a form outside this grammar (";",
// "||", "$VAR", globs) throws, so that a test never runs something else than
// what it wrote.
//
// Standard input is NUL unless redirected. Standard output, when the caller
// asks for it, and every redirection into a file are collected in temporary
// files and handed on once the program has ended, read as text: a Windows
// program's CR LF line ends come back as LF, as the C library's text mode
// reads them, so that the tests compare the same text on both systems.
// Standard error that is not redirected goes to the tests' own.
#ifdef _WIN32

#include <windows.h>
#include <tlhelp32.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/tool_run.h"

namespace fixture {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Words and operators

struct Word {
  bool op = false;  // an operator ("&&", "|", "<", ">", ">>", "2>", "2>>", "2>&1", ">&2")
  std::string text;
};

[[noreturn]] void unsupported(const std::string& command, const std::string& what) {
  throw std::invalid_argument("run_command (Windows): " + what + " in: " + command);
}

std::vector<Word> tokens_of(const std::string& command) {
  std::vector<Word> tokens;
  std::size_t i = 0;
  const std::size_t n = command.size();
  auto starts = [&](const char* s) { return command.compare(i, std::strlen(s), s) == 0; };
  while (i < n) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      ++i;
      continue;
    }
    // Operators, longest first. A digit counts as a descriptor only right before '>'.
    static const char* const ops[] = {"2>&1", "1>&2", "2>>", ">&2", "&&", ">>", "2>", "<", ">", "|"};
    bool matched = false;
    for (const char* op : ops)
      if (starts(op)) {
        tokens.push_back({true, op[0] == '1' ? ">&2" : op});
        i += std::strlen(op);
        matched = true;
        break;
      }
    if (matched) continue;
    if (c == ';' || c == '&' || c == '(' || c == ')' || c == '`') unsupported(command, std::string("'") + c + "'");
    std::string word;
    while (i < n) {
      const char d = command[i];
      if (d == ' ' || d == '\t' || d == '\n' || d == '<' || d == '>' || d == '|' || d == '&' || d == ';') break;
      if (d == '\'') {
        const std::size_t end = command.find('\'', i + 1);
        if (end == std::string::npos) unsupported(command, "an open quote");
        word.append(command, i + 1, end - i - 1);
        i = end + 1;
      } else if (d == '"') {
        for (++i; i < n && command[i] != '"'; ++i) {
          if (command[i] == '$' || command[i] == '`') unsupported(command, "an expansion");
          if (command[i] == '\\' && i + 1 < n && std::strchr("\"\\$`", command[i + 1])) ++i;
          word += command[i];
        }
        if (i == n) unsupported(command, "an open quote");
        ++i;
      } else if (d == '\\') {
        if (i + 1 < n) word += command[i + 1];
        i += 2;
      } else {
        if (d == '$' || d == '*' || d == '?' || d == '~') unsupported(command, std::string("'") + d + "'");
        word += d;
        ++i;
      }
    }
    tokens.push_back({false, word});
  }
  return tokens;
}

// ---------------------------------------------------------------------------
// Where the standard streams go

struct Target {
  enum Kind { inherit, null, capture, file } kind = inherit;
  std::string path;  // file
  bool append = false;
  bool operator<(const Target& o) const {
    return kind != o.kind ? kind < o.kind : path != o.path ? path < o.path : append < o.append;
  }
};

struct Simple {
  std::vector<std::pair<std::string, std::string>> assignments;
  std::vector<std::string> words;
  std::string input;   // a file, "" for NUL
  std::string piped;   // the text of an echo before '|'
  bool has_pipe = false;
  Target out, err;
};

std::string native(const std::string& path) { return path == "/dev/null" ? "NUL" : path; }

// One simple command (with its optional echo) from `tokens` at `at`, up to "&&".
Simple simple_at(const std::string& command, const std::vector<Word>& tokens, std::size_t& at) {
  Simple s;
  s.out.kind = Target::capture;  // as popen: read, and dropped when nobody asked for it
  std::size_t end = at;
  while (end < tokens.size() && !(tokens[end].op && tokens[end].text == "&&")) ++end;
  // An echo in front of a pipe.
  for (std::size_t k = at; k < end; ++k)
    if (tokens[k].op && tokens[k].text == "|") {
      if (tokens[at].op || tokens[at].text != "echo") unsupported(command, "a pipe from something else than echo");
      for (std::size_t w = at + 1; w < k; ++w) {
        if (tokens[w].op) unsupported(command, "a redirection of echo");
        if (w > at + 1) s.piped += ' ';
        s.piped += tokens[w].text;
      }
      s.piped += '\n';
      s.has_pipe = true;
      at = k + 1;
      break;
    }
  for (; at < end; ++at) {
    const Word& t = tokens[at];
    if (!t.op) {
      const std::size_t eq = t.text.find('=');
      if (s.words.empty() && eq != std::string::npos && eq > 0 &&
          t.text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789") == eq)
        s.assignments.push_back({t.text.substr(0, eq), t.text.substr(eq + 1)});
      else if (!(s.words.empty() && t.text == "exec"))
        s.words.push_back(t.text);
      continue;
    }
    if (t.text == "|") unsupported(command, "a second pipe");
    if (t.text == "2>&1") {
      s.err = s.out;
      continue;
    }
    if (t.text == ">&2") {
      s.out = s.err;
      continue;
    }
    if (at + 1 >= end || tokens[at + 1].op) unsupported(command, "a redirection without its file");
    const std::string path = native(tokens[++at].text);
    Target target{path == "NUL" ? Target::null : Target::file, path, t.text == ">>" || t.text == "2>>"};
    if (t.text == "<") s.input = path == "NUL" ? "" : path;
    else if (t.text[0] == '2') s.err = target;
    else s.out = target;
  }
  return s;
}

// ---------------------------------------------------------------------------
// Starting a program

// The argument as the C runtime's command-line parser gives it back.
std::string quoted_argument(const std::string& a) {
  if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) return a;
  std::string q = "\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < a.size() && a[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == a.size()) {
      q.append(backslashes * 2, '\\');
      break;
    }
    if (a[i] == '"') q.append(backslashes * 2 + 1, '\\');
    else q.append(backslashes, '\\');
    q += a[i];
  }
  return q + '"';
}

std::string environment_value(const std::vector<std::pair<std::string, std::string>>& assignments, const std::string& name) {
  for (auto it = assignments.rbegin(); it != assignments.rend(); ++it)
    if (_stricmp(it->first.c_str(), name.c_str()) == 0) return it->second;
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

// The program's file, or "" when there is none.
std::string program_file(const std::string& word, const fs::path& cwd, const std::vector<std::pair<std::string, std::string>>& assignments) {
  std::error_code ec;
  auto found = [&](const fs::path& p) -> std::string {
    for (const fs::path& candidate : {p, fs::path(p.string() + ".exe")})
      if (fs::is_regular_file(candidate, ec)) return candidate.string();
    return {};
  };
  if (word.find_first_of("/\\") != std::string::npos) {
    const fs::path p(word);
    // "/usr/bin/..." names no Windows file: the current drive's root has none of it.
    return found(p.is_absolute() || p.has_root_name() ? p : cwd / p);
  }
  const std::string path = environment_value(assignments, "PATH");
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t stop = path.find(';', start);
    if (stop == std::string::npos) stop = path.size();
    if (stop > start) {
      const std::string hit = found(fs::path(path.substr(start, stop - start)) / word);
      if (!hit.empty()) return hit;
    }
    start = stop + 1;
  }
  return {};
}

// The environment block with the assignments in force.
std::string environment_block(const std::vector<std::pair<std::string, std::string>>& assignments) {
  std::map<std::string, std::string> vars;  // by upper-case name: Windows names ignore case
  std::map<std::string, std::string> spelled;
  char* block = GetEnvironmentStringsA();
  for (const char* p = block; *p; p += std::strlen(p) + 1) {
    const std::string entry(p);
    const std::size_t eq = entry.find('=', 1);
    if (eq == std::string::npos) continue;
    std::string key = entry.substr(0, eq);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    vars[key] = entry.substr(eq + 1);
    spelled[key] = entry.substr(0, eq);
  }
  FreeEnvironmentStringsA(block);
  for (const auto& [name, value] : assignments) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    vars[key] = value;
    spelled[key] = name;
  }
  std::string out;
  for (const auto& [key, value] : vars) out += spelled[key] + "=" + value + '\0';
  return out + '\0';
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE x) : h(x) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

std::string temporary_file() {
  char folder[MAX_PATH + 1], name[MAX_PATH + 1];
  if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "sh", 0, name))
    throw std::runtime_error("run_command (Windows): no temporary file");
  return name;
}

HANDLE inheritable_file(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string text_of(const std::string& path) {
  const Bytes b = read_file(path);
  std::string text;
  text.reserve(b.size());
  for (std::size_t i = 0; i < b.size(); ++i)
    if (!(b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n')) text += static_cast<char>(b[i]);
  return text;
}

int run_simple(const std::string& command, const Simple& s, fs::path& cwd, std::string* out) {
  if (s.words.empty()) unsupported(command, "a command without a program");
  if (s.words[0] == "cd") {
    if (s.words.size() != 2 || s.has_pipe) unsupported(command, "this use of cd");
    std::error_code ec;
    const fs::path to = fs::path(s.words[1]).is_absolute() ? fs::path(s.words[1]) : cwd / s.words[1];
    if (!fs::is_directory(to, ec)) {
      std::fprintf(stderr, "cd: %s: no such folder\n", s.words[1].c_str());
      return 1;
    }
    cwd = to;
    return 0;
  }
  const std::string program = program_file(s.words[0], cwd, s.assignments);
  if (program.empty()) {
    std::fprintf(stderr, "run_command (Windows): %s: no such Windows program\n", s.words[0].c_str());
    return 127;
  }

  // One temporary file per distinct place that output goes to.
  std::map<Target, std::string> collected;
  std::map<Target, std::unique_ptr<Handle>> handles;
  std::vector<std::string> temporaries;
  auto handle_for = [&](const Target& t) -> HANDLE {
    if (t.kind == Target::inherit) {
      HANDLE mine = GetStdHandle(STD_ERROR_HANDLE), copy = nullptr;
      if (!DuplicateHandle(GetCurrentProcess(), mine, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
      handles[t] = std::make_unique<Handle>(copy);
      return copy;
    }
    auto it = handles.find(t);
    if (it != handles.end()) return it->second->h;
    const std::string path = t.kind == Target::null ? "NUL" : temporary_file();
    if (t.kind != Target::null) {
      temporaries.push_back(path);
      collected[t] = path;
    }
    HANDLE h = inheritable_file(path, GENERIC_WRITE, CREATE_ALWAYS);
    handles[t] = std::make_unique<Handle>(h);
    return h;
  };
  std::string input = s.input.empty() ? "NUL" : (fs::path(s.input).is_absolute() ? s.input : (cwd / s.input).string());
  if (s.has_pipe) {
    input = temporary_file();
    temporaries.push_back(input);
    write_file(input, Bytes(s.piped.begin(), s.piped.end()));
  }
  Handle in(inheritable_file(input, GENERIC_READ, OPEN_EXISTING));
  if (in.h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "run_command (Windows): cannot read %s\n", input.c_str());
    return 1;
  }

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.h;
  si.hStdOutput = handle_for(s.out);
  si.hStdError = handle_for(s.err);
  std::string line;
  for (const std::string& w : s.words) {
    if (!line.empty()) line += ' ';
    line += quoted_argument(w);
  }
  std::vector<char> line_buffer(line.begin(), line.end());
  line_buffer.push_back('\0');
  std::string env = environment_block(s.assignments);
  PROCESS_INFORMATION pi{};
  const std::string dir = cwd.string();
  const BOOL started = CreateProcessA(program.c_str(), line_buffer.data(), nullptr, nullptr, TRUE, 0,
                                      s.assignments.empty() ? nullptr : env.data(), dir.c_str(), &si, &pi);
  DWORD code = 1;
  if (started) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    std::fprintf(stderr, "run_command (Windows): cannot start %s (error %lu)\n", program.c_str(), GetLastError());
    code = 127;
  }
  handles.clear();  // closes the files, so that they can be read back

  for (const auto& [target, path] : collected) {
    const std::string text = text_of(path);
    if (target.kind == Target::capture) {
      if (out) *out += text;
    } else {
      const fs::path to = fs::path(target.path).is_absolute() ? fs::path(target.path) : cwd / target.path;
      std::FILE* f = std::fopen(to.string().c_str(), target.append ? "ab" : "wb");
      if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) code = 1;
      if (f) std::fclose(f);
    }
  }
  for (const std::string& t : temporaries) DeleteFileA(t.c_str());
  return static_cast<int>(code);
}

}  // namespace

int run_command(const std::string& command, std::string* out) {
  const std::vector<Word> tokens = tokens_of(command);
  fs::path cwd = fs::current_path();
  int code = 0;
  for (std::size_t at = 0; at < tokens.size();) {
    const Simple s = simple_at(command, tokens, at);
    code = run_simple(command, s, cwd, out);
    if (at < tokens.size()) ++at;  // the "&&"
    if (code != 0) break;
  }
  return code;
}

// ---------------------------------------------------------------------------
// Runs in the background

namespace {

// A call of ntdll's on a process (NtResumeProcess), which Windows has no
// other name for.
bool call_ntdll(const char* name, HANDLE process) {
  using Call = LONG(NTAPI*)(HANDLE);
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const FARPROC found = ntdll ? GetProcAddress(ntdll, name) : nullptr;
  return found && reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found))(process) >= 0;
}

// Whether the process has threads and every one is suspended: a thread's
// suspension, added and taken back at once, tells its count before.
bool all_threads_suspended(DWORD pid) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (snapshot.h == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int threads = 0;
  for (BOOL more = Thread32First(snapshot.h, &entry); more; more = Thread32Next(snapshot.h, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    Handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
    if (!thread.h) return false;
    const DWORD before = SuspendThread(thread.h);
    if (before != static_cast<DWORD>(-1)) ResumeThread(thread.h);
    if (before == 0 || before == static_cast<DWORD>(-1)) return false;
    ++threads;
  }
  return threads > 0;
}

BOOL WINAPI pass_ctrl_c_by(DWORD event) { return event == CTRL_C_EVENT; }

}  // namespace

BackgroundRun::BackgroundRun(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
                             const std::vector<std::pair<std::string, std::string>>& env) {
  Handle in(inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING));
  Handle out(inheritable_file((capture_.path / "out").string(), GENERIC_WRITE, CREATE_ALWAYS));
  Handle err(inheritable_file((capture_.path / "err").string(), GENERIC_WRITE, CREATE_ALWAYS));
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.h;
  si.hStdOutput = out.h;
  si.hStdError = err.h;
  std::string line = quoted_argument(exe);
  for (const std::string& a : args) line += ' ' + quoted_argument(a);
  std::vector<char> line_buffer(line.begin(), line.end());
  line_buffer.push_back('\0');
  std::string block = environment_block(env);
  PROCESS_INFORMATION pi{};
  const std::string dir = cwd.string();
  if (CreateProcessA(exe.c_str(), line_buffer.data(), nullptr, nullptr, TRUE, 0, block.data(), dir.c_str(), &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
}

BackgroundRun::~BackgroundRun() {
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
  }
  CloseHandle(process_);
}

bool BackgroundRun::wait_until(const std::function<bool()>& ready) {
  for (int tries = 0; tries < 6000; ++tries) {
    if (!process_ || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return false;
    if (ready()) return true;
    Sleep(10);
  }
  return false;
}

bool BackgroundRun::wait_until_stopped(const fs::path& sign) {
  // The sign first: Wine shows a process that is still starting with its
  // one thread suspended.
  return wait_until([&] {
    std::error_code ec;
    return fs::exists(sign, ec) && all_threads_suspended(pid_);
  });
}

bool BackgroundRun::resume() { return process_ && call_ntdll("NtResumeProcess", process_); }

ToolRun BackgroundRun::finish() {
  ToolRun run;
  if (!process_) return run;
  if (WaitForSingleObject(process_, 120000) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
  }
  DWORD code = 1;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  process_ = nullptr;
  run.code = static_cast<int>(code);
  run.out = text_of((capture_.path / "out").string());
  run.err = text_of((capture_.path / "err").string());
  return run;
}

bool own_console() {
  FreeConsole();
  return AllocConsole() && SetConsoleCtrlHandler(pass_ctrl_c_by, TRUE);
}

bool send_ctrl_c(unsigned long& error) {
  error = 0;
  if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return true;
  error = GetLastError();
  return false;
}

}  // namespace fixture

#endif  // _WIN32
