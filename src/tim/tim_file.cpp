#include "tim/tim_file.h"

bool TimFormat::encode(const Picture& picture, OutFile& out, std::uint8_t*) const {
  if (!picture.tim) return false;  // a screen: the sink asks for no file
  out_write(out, picture.tim, picture.tim_bytes);
  return true;
}
