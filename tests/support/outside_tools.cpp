#include "support/outside_tools.h"

#include <sstream>
#include <stdexcept>

namespace fixture {

namespace {

Bytes from_hex(const std::string& hex) {
  Bytes b;
  if (hex == "-") return b;
  b.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

}  // namespace

std::map<std::string, DecodedImage> read_images_back(const std::vector<std::filesystem::path>& files) {
  std::string command = "/usr/bin/python3 " BNDPIX_SOURCE_DIR "/tests/support/read_image.py";
  for (const auto& f : files) command += ' ' + shell_quoted(f.string());
  std::string out;
  if (run_command(command, &out) != 0) throw std::runtime_error("the picture reader failed: " + out);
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

bool passes_pngcheck(const std::filesystem::path& file, std::string* report) {
  std::string out;
  const int rc = run_command("pngcheck -v " + shell_quoted(file.string()) + " 2>&1", &out);
  if (report) *report = out;
  return rc == 0;
}

DecodedImage read_tim_by_imagemagick(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  const std::filesystem::path png = scratch / (file.filename().string() + ".imagemagick.png");
  std::string out;
  if (run_command("convert " + shell_quoted(file.string()) + " png:" + shell_quoted(png.string()) + " 2>&1", &out) != 0)
    throw std::runtime_error("ImageMagick refused " + file.string() + ": " + out);
  auto decoded = read_images_back({png});
  if (decoded.size() != 1) throw std::runtime_error("no picture from ImageMagick for " + file.string());
  return decoded.begin()->second;
}

}  // namespace fixture
