// The hunk codecs of CHD images: their framing (the CD codecs' bitmap,
// length and two streams; the whole-hunk codecs) and the libraries behind.
//
// Input: byte 0 picks the codec (low 3 bits: cdzl, cdlz, cdzs, cdfl, zlib,
// lzma, zstd, flac), Mode 2 sectors over Mode 1 (bit 6) and the mode (bit
// 7); byte 1 the hunk's size (1 to 16 frames of 2,448 bytes); byte 2 which
// frames are made data sectors, whose sync and parity the encoder leaves
// out (one bit a frame, repeated every 8 frames); the rest is data.
//
// Mode 0 (bit 7 clear), a round trip: the rest is the hunk's bytes
// (repeated to fill it); the chosen frames get a sync pattern, a header and
// their P/Q parity; the hunk is compressed the way the images' encoder
// does (deflate, zstd or LZMA through the libraries; FLAC has no encoder
// here, so it reads as zlib), and must decompress to exactly the hunk.
//
// Mode 1, framing: the rest is a compressed hunk as the file holds it. It
// decompresses or fails with one line; either way twice gives the same
// outcome and bytes, so that no decoder state leaks from hunk to hunk.
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disc/cd_sector.h"
#include "chd/chd_codecs.h"
#include "chd/chd_format.h"

namespace fuzz {

// A crash that libFuzzer records with the input that caused it.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

}  // namespace fuzz

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint32_t codec_tags[8] = {chd::tag("cdzl"), chd::tag("cdlz"), chd::tag("cdzs"), chd::tag("cdfl"),
                                     chd::tag("zlib"), chd::tag("lzma"), chd::tag("zstd"), chd::tag("flac")};

Bytes deflate_raw(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  fuzz::check(deflate(&z, Z_FINISH) == Z_STREAM_END, "zlib could not compress");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes zstd_frame(const Bytes& data) {
  Bytes out(ZSTD_compressBound(data.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 1);
  fuzz::check(!ZSTD_isError(n), "zstd could not compress");
  out.resize(n);
  return out;
}

// Raw LZMA as the images hold it: lc 3, lp 0, pb 2 (liblzma's raw encoder
// ends the stream with a marker, which the reader takes).
Bytes lzma_raw(const Bytes& data) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.lc = 3, options.lp = 0, options.pb = 2;
  options.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<std::uint32_t>(data.size()));
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  fuzz::check(lzma_raw_encoder(&s, filters) == LZMA_OK, "liblzma could not start");
  Bytes out(data.size() + data.size() / 2 + 1024);
  s.next_in = data.data();
  s.avail_in = data.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  fuzz::check(lzma_code(&s, LZMA_FINISH) == LZMA_STREAM_END, "liblzma could not compress");
  out.resize(s.total_out);
  lzma_end(&s);
  return out;
}

Bytes compress(int which, const Bytes& data) {
  switch (which) {
    case 1: return lzma_raw(data);
    case 2: return zstd_frame(data);
    default: return deflate_raw(data);
  }
}

// A hunk compressed as the images' CD codecs do: frames whose sector
// checks out lose their sync and parity, flagged in the bitmap.
Bytes cd_compress(int codec, Bytes hunk) {
  const std::size_t frames = hunk.size() / chd::frame_bytes;
  Bytes bitmap((frames + 7) / 8, 0), sectors, subcode;
  for (std::size_t f = 0; f < frames; ++f) {
    std::uint8_t* frame = hunk.data() + f * chd::frame_bytes;
    std::uint8_t check[cd::raw_sector_size];
    std::memcpy(check, frame, sizeof check);
    if (frame[cd::mode_offset] == 2)
      cd::compute_mode2_ecc(check);
    else
      cd::compute_mode1_ecc(check);
    if (std::memcmp(frame, cd::sync_pattern, cd::sync_size) == 0 &&
        std::memcmp(check + cd::p_parity_offset, frame + cd::p_parity_offset, cd::p_parity_size + cd::q_parity_size) == 0) {
      bitmap[f / 8] |= static_cast<std::uint8_t>(1 << (f % 8));
      std::memset(frame, 0, cd::sync_size);
      std::memset(frame + cd::p_parity_offset, 0, cd::p_parity_size + cd::q_parity_size);
    }
    sectors.insert(sectors.end(), frame, frame + chd::sector_data_bytes);
    subcode.insert(subcode.end(), frame + chd::sector_data_bytes, frame + chd::frame_bytes);
  }
  const Bytes base = compress(codec, sectors);
  const Bytes sub = compress(codec == 2 ? 2 : 0, subcode);
  Bytes out = bitmap;
  const int length_bytes = hunk.size() < 65536 ? 2 : 3;
  for (int i = length_bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(base.size() >> (8 * i)));
  out.insert(out.end(), base.begin(), base.end());
  out.insert(out.end(), sub.begin(), sub.end());
  return out;
}

bool one_line(const std::string& s) { return !s.empty() && s.find('\n') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int pick = data[0] & 7;
  const bool framing = data[0] & 0x80;
  const bool mode2 = data[0] & 0x40;
  const std::uint32_t frames = 1 + data[1] % 16;
  const std::uint8_t sector_frames = data[2];
  const std::uint32_t hunk_bytes = frames * chd::frame_bytes;
  const std::uint8_t* rest = data + 3;
  const std::size_t rest_size = size - 3;

  chd::HunkDecoder decoder(hunk_bytes);
  Bytes out(hunk_bytes), again(hunk_bytes);
  if (framing) {
    const std::uint32_t codec = codec_tags[pick];
    const Outcome first = decoder.decompress(codec, rest, rest_size, out.data());
    const Outcome second = decoder.decompress(codec, rest, rest_size, again.data());
    fuzz::check(first.ok() ? first.message.empty() : one_line(first.message), "a failure without one line");
    fuzz::check(first.status == second.status && first.message == second.message,
                "the same hunk decompressed twice with another outcome");
    fuzz::check(!first.ok() || out == again, "the same hunk decompressed twice to other bytes");
    return 0;
  }

  // The hunk: the data repeated, the chosen frames made data sectors.
  Bytes hunk(hunk_bytes);
  for (std::size_t i = 0; i < hunk.size(); ++i) hunk[i] = rest_size ? rest[i % rest_size] : 0;
  for (std::uint32_t f = 0; f < frames; ++f) {
    if (!((sector_frames >> (f % 8)) & 1)) continue;
    std::uint8_t* frame = hunk.data() + std::size_t{f} * chd::frame_bytes;
    std::memcpy(frame, cd::sync_pattern, cd::sync_size);
    frame[cd::mode_offset] = mode2 ? 2 : 1;
    if (mode2)
      cd::compute_mode2_ecc(frame);
    else
      cd::compute_mode1_ecc(frame);
  }
  // FLAC has no encoder here: its slots read as the zlib ones.
  const int which = pick == 3 ? 0 : pick == 7 ? 4 : pick;
  const std::uint32_t codec = codec_tags[which];
  const Bytes packed = which < 4 ? cd_compress(which == 0 ? 0 : which, hunk) : compress(which - 4, hunk);
  fuzz::check(decoder.decompress(codec, packed.data(), packed.size(), out.data()).ok(),
              "a hunk the libraries compressed does not decompress");
  fuzz::check(out == hunk, "a hunk decompresses to other bytes than were compressed");
  return 0;
}
