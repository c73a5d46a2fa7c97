// Debian's chromium in headless mode, for the tests of the gallery page:
// it opens a page from file:// with a fresh profile and no network, and
// either prints the page's DOM after its scripts ran or takes a screenshot.
#pragma once

#include <filesystem>
#include <string>

namespace fixture {

// The browser's path, or empty when it is not installed.
std::string chromium_path();

// The DOM of `page` opened as file://PAGE + fragment. False when the browser failed.
bool browser_dom(const std::filesystem::path& page, const std::string& fragment, std::string& dom);

// A screenshot of `page` (width x height) into `png`. False when the browser failed.
bool browser_screenshot(const std::filesystem::path& page, const std::string& fragment,
                        const std::filesystem::path& png, int width, int height);

// The tidy program's path, or empty.
std::string tidy_path();

}  // namespace fixture
