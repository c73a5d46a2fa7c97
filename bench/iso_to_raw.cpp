// Turns an ISO image (2048-byte sectors) into a raw track of the given
// sector format with the project's sector writer, one sector at a time:
//
//   iso_to_raw IMAGE.iso TRACK.bin [mode1|mode2] [2352|2448|2336]
//
// Default: mode2 (CD-ROM XA Form 1, as the game's disc), 2352 bytes a sector.
#include <cstdio>
#include <cstring>
#include <string>

#include "disc/cd_sector.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: iso_to_raw IMAGE.iso TRACK.bin [mode1|mode2] [2352|2448|2336]\n");
    return 2;
  }
  const bool mode1 = argc > 3 && std::string(argv[3]) == "mode1";
  const unsigned size = argc > 4 ? static_cast<unsigned>(std::stoul(argv[4])) : 2352;
  if (size != 2352 && size != 2448 && size != 2336) {
    std::fprintf(stderr, "iso_to_raw: sector size 2352, 2448 or 2336\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) {
    std::perror("iso_to_raw");
    return 1;
  }
  const std::uint8_t subheader[4] = {0, 0, 0x08, 0};
  std::uint8_t data[cd::user_data_size];
  std::uint8_t sector[cd::raw_subchannel_sector_size] = {};
  std::uint32_t lba = 0;
  std::size_t got;
  while ((got = std::fread(data, 1, sizeof data, in)) > 0) {
    if (got < sizeof data) std::memset(data + got, 0, sizeof data - got);
    if (mode1)
      cd::build_mode1_sector(sector, lba, data);
    else
      cd::build_mode2_form1_sector(sector, lba, subheader, data);
    const std::uint8_t* from = size == 2336 ? sector + cd::subheader_offset : sector;
    if (std::fwrite(from, 1, size, out) != size) {
      std::perror("iso_to_raw");
      return 1;
    }
    ++lba;
  }
  if (std::ferror(in) || std::fclose(out) != 0) {
    std::perror("iso_to_raw");
    return 1;
  }
  std::fclose(in);
  return 0;
}
