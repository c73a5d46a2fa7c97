#include "support/browser.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/fixtures.h"

namespace fixture {

namespace {

// The first of `candidates` that is an executable. The Windows build's tests
// run under Wine, where these Linux programs cannot be started: none.
std::string found(const char* const* candidates) {
#ifdef _WIN32
  (void)candidates;
#else
  for (const char* const* c = candidates; *c; ++c)
    if (::access(*c, X_OK) == 0) return *c;
#endif
  return {};
}

// The command line: headless, no first-run work, nothing that reaches the
// network, a fresh profile that the caller's TempDir removes. Headless
// chromium turns lazy loading off (every image loads at once) unless told
// otherwise; it is turned on, as in the browser a user opens.
std::string browser_command(const std::filesystem::path& profile, const std::string& what,
                            const std::filesystem::path& page, const std::string& fragment) {
  std::string c = shell_quoted(chromium_path()) +
                  " --headless --disable-gpu --no-first-run --disable-background-networking"
                  " --disable-component-update --disable-sync --hide-scrollbars"
                  " --blink-settings=lazyLoadEnabled=true --user-data-dir=" +
                  shell_quoted(profile.string());
#ifndef _WIN32
  if (::geteuid() == 0) c += " --no-sandbox";  // the sandbox refuses to start as root
#endif
  const std::string url = "file://" + std::filesystem::absolute(page).string() + fragment;
  return c + " " + what + " " + shell_quoted(url);
}

}  // namespace

std::string chromium_path() {
  static const char* const candidates[] = {"/usr/bin/chromium", "/usr/bin/chromium-browser", nullptr};
  return found(candidates);
}

std::string tidy_path() {
  static const char* const candidates[] = {"/usr/bin/tidy", nullptr};
  return found(candidates);
}

bool browser_dom(const std::filesystem::path& page, const std::string& fragment, std::string& dom,
                 const BrowserView& view) {
  TempDir profile;
  std::string what = "--dump-dom";
  if (view.width > 0 && view.height > 0)
    what += " --window-size=" + std::to_string(view.width) + "," + std::to_string(view.height);
  if (view.settle_ms > 0) what += " --virtual-time-budget=" + std::to_string(view.settle_ms);
  return run_command("timeout 60 " + browser_command(profile.path, what, page, fragment) + " 2>/dev/null", &dom) == 0;
}

bool browser_screenshot(const std::filesystem::path& page, const std::string& fragment,
                        const std::filesystem::path& png, int width, int height) {
  TempDir profile;
  const std::string what = "--window-size=" + std::to_string(width) + "," + std::to_string(height) +
                           " --virtual-time-budget=5000 --screenshot=" + shell_quoted(png.string());
  std::string out;
  return run_command("timeout 60 " + browser_command(profile.path, what, page, fragment) + " 2>&1", &out) == 0 &&
         std::filesystem::is_regular_file(png);
}

}  // namespace fixture
