#include "support/disc_image.h"

namespace disc {

using fixture::run_command;
using fixture::shell_quoted;

std::filesystem::path sample_archive() { return BNDPIX_SAMPLE_ARCHIVE; }

bool have_tool(const std::string& tool) {
  return run_command("command -v " + shell_quoted(tool) + " >/dev/null 2>&1") == 0;
}

std::filesystem::path video_cd(const std::filesystem::path& dir, const std::filesystem::path& file,
                               const std::string& iso_name, bool sector_2336, std::string* log) {
  const std::string d = shell_quoted(dir.string());
  const std::string command =
      "cd " + d + " && ffmpeg -loglevel error -y -f lavfi -i testsrc=size=352x240:rate=30 -t 1 -target ntsc-vcd -an "
      "movie.mpg 2>&1 && vcdxgen -q --add-file=" + shell_quoted(file.string() + "," + iso_name) +
      " -o video.xml movie.mpg 2>&1 && vcdxbuild -q " + (sector_2336 ? "--sector-2336 " : "") +
      "-c video.cue -b video.bin video.xml 2>&1";
  std::string out;
  const int rc = run_command(command, &out);
  if (log) *log = out;
  if (rc != 0) return {};
  return dir / "video.cue";
}

}  // namespace disc
