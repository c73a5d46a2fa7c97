// Debian's chromium in headless mode, for the tests of the gallery page:
// it opens a page from file:// with a fresh profile and no network, and
// either prints the page's DOM after its scripts ran or takes a screenshot.
// Images marked loading="lazy" load as they near the window, as in a
// browser a user opens.
#pragma once

#include <filesystem>
#include <string>

namespace fixture {

// The browser's path, or empty when it is not installed.
std::string chromium_path();

// How a page is opened for its DOM: the window's size (0: the browser's
// own), and the virtual time in milliseconds the page's scripts and image
// loads get before the DOM is taken (0: it is taken after the load event).
struct BrowserView {
  int width = 0, height = 0;
  int settle_ms = 0;
};

// The DOM of `page` opened as file://PAGE + fragment (may be empty). False when the browser failed.
bool browser_dom(const std::filesystem::path& page, const std::string& fragment, std::string& dom,
                 const BrowserView& view = {});

// A screenshot of `page` (width x height) into `png`, after five seconds of
// the page's virtual time. False when the browser failed.
bool browser_screenshot(const std::filesystem::path& page, const std::string& fragment,
                        const std::filesystem::path& png, int width, int height);

// The tidy program's path, or empty.
std::string tidy_path();

}  // namespace fixture
