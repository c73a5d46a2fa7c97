#include "support/outside_tools.h"

#include <sstream>
#include <stdexcept>

#include "support/recorded.h"

// Each tool's answer goes through ask_linux_program: the native build asks
// the tool and records the answer, the Windows build reads it back for the
// same bytes (support/recorded.h).
namespace fixture {

namespace {

Bytes from_hex(const std::string& hex) {
  Bytes b;
  if (hex == "-") return b;
  b.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

const std::string image_reader = "/usr/bin/python3 " BNDPIX_SOURCE_DIR "/tests/support/read_image.py";

// read_image.py's lines, by file name.
std::map<std::string, DecodedImage> images_of(const std::string& out) {
  std::map<std::string, DecodedImage> all;
  std::istringstream lines(out);
  std::string name, data, palette, alpha, rgb;
  DecodedImage d;
  while (lines >> name >> d.width >> d.height >> d.mode >> data >> palette >> alpha >> rgb) {
    d.data = from_hex(data);
    d.palette = from_hex(palette);
    d.alpha = from_hex(alpha);
    d.rgb = from_hex(rgb);
    all[name] = d;
  }
  return all;
}

}  // namespace

std::map<std::string, DecodedImage> read_images_back(const std::vector<std::filesystem::path>& files) {
  std::string command = image_reader;
  for (const auto& f : files) command += ' ' + shell_quoted(f.string());
  const LinuxAnswer answer = ask_linux_program(command, files);
  if (!answer.answered) return {};
  if (answer.exit_code != 0) throw std::runtime_error("the picture reader failed: " + answer.out);
  return images_of(answer.out);
}

bool passes_pngcheck(const std::filesystem::path& file, std::string* report) {
  const LinuxAnswer answer = ask_linux_program("pngcheck -v " + shell_quoted(file.string()) + " 2>&1", {file});
  if (report) *report = answer.out;
  return !answer.answered || answer.exit_code == 0;  // not answered: the test is skipped or has failed already
}

DecodedImage read_tim_by_imagemagick(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  const std::filesystem::path png = scratch / (file.filename().string() + ".imagemagick.png");
  // One answer: what convert said when it failed, or PIL's reading of what it wrote.
  const LinuxAnswer answer =
      ask_linux_program("convert " + shell_quoted(file.string()) + " png:" + shell_quoted(png.string()) + " 2>&1 && " +
                            image_reader + " " + shell_quoted(png.string()),
                        {file});
  if (!answer.answered) return {};
  if (answer.exit_code != 0) throw std::runtime_error("ImageMagick refused " + file.string() + ": " + answer.out);
  const auto decoded = images_of(answer.out);
  if (decoded.size() != 1) throw std::runtime_error("no picture from ImageMagick for " + file.string());
  return decoded.begin()->second;
}

}  // namespace fixture
