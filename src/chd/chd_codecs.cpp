/*
 * Turns one compressed hunk back into its bytes, picking the library by the hunk's codec tag.
 * decompress first asks check_codec whether the tag is known and its library built in, then goes
 * to State::whole for a hunk packed as one block, or to State::cd for sector data and subcode
 * packed apart. Both reach the libraries through one step for each, which turns that library's
 * result into an Outcome; cd then weaves the two parts back into frames. The decoder states and
 * the scratch buffer live in State and are reused from hunk to hunk, so two threads must not share
 * one decoder. FLAC works through callbacks that meet in a FlacRun.
 */
#include "chd/chd_codecs.h"

#include <cstring>
#include <vector>

#include <zlib.h>
#ifdef BNDPIX_HAVE_LZMA
#include <lzma.h>
#endif
#ifdef BNDPIX_HAVE_FLAC
#include <FLAC/stream_decoder.h>
#endif
#ifdef BNDPIX_HAVE_ZSTD
#include <zstd.h>
#endif

#include "disc/cd_sector.h"
#include "chd/chd_format.h"

namespace chd {

namespace {

// These are compile-time constants because whole() uses some of them as case labels.
constexpr std::uint32_t zlib_codec = tag("zlib");
constexpr std::uint32_t lzma_codec = tag("lzma");
constexpr std::uint32_t zstd_codec = tag("zstd");
constexpr std::uint32_t flac_codec = tag("flac");
constexpr std::uint32_t cdzl_codec = tag("cdzl");
constexpr std::uint32_t cdlz_codec = tag("cdlz");
constexpr std::uint32_t cdzs_codec = tag("cdzs");
constexpr std::uint32_t cdfl_codec = tag("cdfl");

// The library each codec needs beside zlib, which every build has.
enum class Library { zlib, lzma, flac, zstd };

// Ties a codec to the library that decodes it, so that check_codec can tell an unknown codec from
// one this build cannot decode.
struct CodecInfo {
  std::uint32_t codec;
  Library library;
};
// This table only decides what check_codec lets through. A codec added here also needs its branch
// in whole() or cd() and, for a CD codec, its place in the test in decompress, or it falls into
// the last case there.
constexpr CodecInfo codecs[] = {
    {zlib_codec, Library::zlib}, {lzma_codec, Library::lzma}, {zstd_codec, Library::zstd},
    {flac_codec, Library::flac}, {cdzl_codec, Library::zlib}, {cdlz_codec, Library::lzma},
    {cdzs_codec, Library::zstd}, {cdfl_codec, Library::flac},
};

// The result points into the constant table, so it stays valid; null means the tag is not in it.
const CodecInfo* find_codec(std::uint32_t codec) {
  for (const CodecInfo& c : codecs)
    if (c.codec == codec) return &c;
  return nullptr;
}

bool library_built(Library library) {
  switch (library) {
    case Library::zlib: return true;
#ifdef BNDPIX_HAVE_LZMA
    case Library::lzma: return true;
#endif
#ifdef BNDPIX_HAVE_FLAC
    case Library::flac: return true;
#endif
#ifdef BNDPIX_HAVE_ZSTD
    case Library::zstd: return true;
#endif
    // A library whose case was left out by the preprocessor ends up here.
    default: return false;
  }
}

const char* library_name(Library library) {
  switch (library) {
    case Library::zlib: return "zlib";
    case Library::lzma: return "liblzma";
    case Library::flac: return "libFLAC";
    case Library::zstd: return "libzstd";
  }
  return "";
}

// Takes the highest byte first: the two bytes 0x01 0x2C give 1 * 256 + 44 = 300. More than 4 bytes
// would push the first ones out of the result.
std::uint32_t read_be(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// How FLAC's 16-bit samples are stored in a hunk.
enum class ByteOrder { little_endian, big_endian };

#ifdef BNDPIX_HAVE_FLAC
// The FLAC frames of a hunk, behind a stream header made up for them: the
// images store the frames only, with their format implied.
struct FlacRun {
  // 42 bytes: the 4-byte marker, a 4-byte block head and the 34 bytes of STREAMINFO.
  std::uint8_t header[42] = {};
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // The read, tell and eof callbacks all go by this one position, so it must move by exactly the
  // bytes handed out.
  std::size_t position = 0;  // in header + data
  std::uint8_t* out = nullptr;
  std::size_t samples_wanted = 0;  // per channel
  std::size_t samples_done = 0;
  // Only how flac_write stores the samples; the FLAC frames themselves are the same for both
  // orders.
  ByteOrder order = ByteOrder::big_endian;
  // Set by the callbacks, which cannot return an Outcome; flac_frames looks at it after every
  // step.
  bool failed = false;

  void make_header(std::uint32_t block_size) {
    // 0x80 marks the last metadata block, of type 0 (STREAMINFO), and 0x22 is its length of 34, so
    // the decoder expects frames right after it.
    static const std::uint8_t head[8] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
    std::memset(header, 0, sizeof header);
    std::memcpy(header, head, sizeof head);
    std::uint8_t* info = header + 8;  // STREAMINFO
    // The smallest and the largest block size, both the same. The fields left at zero (frame
    // sizes, sample count, MD5) mean "not known" in FLAC.
    info[0] = info[2] = static_cast<std::uint8_t>(block_size >> 8);
    info[1] = info[3] = static_cast<std::uint8_t>(block_size);
    // 44,100 Hz (20 bits), 2 channels (3 bits: 1), 16 bits a sample (5 bits: 15).
    const std::uint32_t rate = 44100;
    // The fields do not fall on byte borders. 44,100 is 0xAC44, so the four bytes become 0x0A,
    // 0xC4, 0x42 (the rate's last 4 bits, then the channels) and 0xF0 (the low 4 bits of 15).
    info[10] = static_cast<std::uint8_t>(rate >> 12);
    info[11] = static_cast<std::uint8_t>(rate >> 4);
    info[12] = static_cast<std::uint8_t>(((rate & 0x0F) << 4) | (1 << 1) | (15 >> 4));
    info[13] = static_cast<std::uint8_t>((15 & 0x0F) << 4);
  }
};

// Hands libFLAC the made-up header and then the hunk's data as if they were one stream. It may
// give fewer bytes than asked for; only when nothing is left does it report the end.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
  FlacRun& run = *static_cast<FlacRun*>(client);
  const std::size_t total = sizeof run.header + run.size;
  std::size_t n = 0;
  while (n < *bytes && run.position < total) {
    buffer[n++] = run.position < sizeof run.header ? run.header[run.position]
                                                   : run.data[run.position - sizeof run.header];
    ++run.position;
  }
  *bytes = n;
  return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC needs this to answer FLAC__stream_decoder_get_decode_position, by which flac_frames
// finds where the frames end.
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<const FlacRun*>(client)->position;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__bool flac_eof(const FLAC__StreamDecoder*, void* client) {
  const FlacRun& run = *static_cast<const FlacRun*>(client);
  return run.position >= sizeof run.header + run.size;
}

// Stores one decoded frame behind those before it, left and right in turn, 4 bytes for each stereo
// sample.
FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* client) {
  FlacRun& run = *static_cast<FlacRun*>(client);
  const std::uint32_t n = frame->header.blocksize;
  // The format is checked because the loop below reads two channels and keeps 16 bits. The
  // subtraction cannot wrap, since samples_done never passes samples_wanted, and a frame that
  // would run past the end of `out` is refused whole.
  if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 || n > run.samples_wanted - run.samples_done) {
    run.failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  std::uint8_t* p = run.out + run.samples_done * 4;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      // The cast keeps the two's complement bits: -2 becomes 0xFFFE, stored as FF FE in big-endian
      // order and FE FF in little-endian.
      const auto s = static_cast<std::uint16_t>(channels[c][i]);
      const bool big_endian = run.order == ByteOrder::big_endian;
      p[0] = static_cast<std::uint8_t>(big_endian ? s >> 8 : s);
      p[1] = static_cast<std::uint8_t>(big_endian ? s : s >> 8);
      p += 2;
    }
  }
  run.samples_done += n;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC can go on after an error by looking for the next frame, which would leave wrong samples
// in the hunk, so one error fails the whole run.
void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
  static_cast<FlacRun*>(client)->failed = true;
}
#endif

}  // namespace

// The libraries' decoder states, and a step for each library (inflate_raw,
// lzma_raw, zstd_frame, flac_frames): the edge where its own result codes
// become an Outcome; the codecs above them only add where the data lay.
struct HunkDecoder::State {
  std::uint32_t hunk_bytes;
  // As large as a hunk, which is what both parts take together: for each frame its sector data and
  // its subcode.
  std::vector<std::uint8_t> split;  // a CD hunk's sector data, then its subcode
  z_stream inflater{};
  bool inflater_ready = false;
#ifdef BNDPIX_HAVE_LZMA
  lzma_stream lzma = LZMA_STREAM_INIT;
#endif
#ifdef BNDPIX_HAVE_FLAC
  FLAC__StreamDecoder* flac = nullptr;
#endif
#ifdef BNDPIX_HAVE_ZSTD
  ZSTD_DCtx* zstd = nullptr;
#endif

  // Negative window bits tell zlib that the data is raw deflate, without header or checksum. A
  // constructor cannot return an Outcome, so a failure here is kept in inflater_ready and reported
  // by inflate_raw.
  explicit State(std::uint32_t bytes) : hunk_bytes(bytes), split(bytes) {
    inflater_ready = inflateInit2(&inflater, -MAX_WBITS) == Z_OK;
  }
  // The FLAC decoder must be tested for null before it is deleted. lzma_end accepts a stream still
  // as LZMA_STREAM_INIT left it, and ZSTD_freeDCtx accepts null.
  ~State() {
    if (inflater_ready) inflateEnd(&inflater);
#ifdef BNDPIX_HAVE_LZMA
    lzma_end(&lzma);
#endif
#ifdef BNDPIX_HAVE_FLAC
    if (flac) FLAC__stream_decoder_delete(flac);
#endif
#ifdef BNDPIX_HAVE_ZSTD
    ZSTD_freeDCtx(zstd);
#endif
  }
  // A copy would release the same library states a second time.
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Inflates the whole block in one call and succeeds only if the stream ends with exactly
  // out_size bytes written.
  Outcome inflate_raw(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t out_size) {
    // The reset also sets total_out back to zero, which the length test below relies on, and keeps
    // the memory from the hunk before.
    if (!inflater_ready || inflateReset(&inflater) != Z_OK) return Outcome::failure("zlib cannot start");
    inflater.next_in = const_cast<Bytef*>(in);
    inflater.avail_in = static_cast<uInt>(size);
    inflater.next_out = out;
    inflater.avail_out = static_cast<uInt>(out_size);
    const int result = inflate(&inflater, Z_FINISH);
    if (result == Z_STREAM_END && inflater.total_out == out_size) return {};
    // Either the stream ended early, or it stopped for want of input or of room. A full output
    // buffer means that there was more to write, room left means that the data gave too little.
    if (result == Z_STREAM_END || result == Z_BUF_ERROR)
      return Outcome::failure(std::string(inflater.avail_out == 0 ? "deflate data longer" : "deflate data shorter") +
                              " than its " + std::to_string(out_size) + " bytes");
    return Outcome::failure(std::string("deflate data broken (") + (inflater.msg ? inflater.msg : "zlib error") +
                            ")");
  }

  Outcome lzma_raw(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t out_size) {
#ifdef BNDPIX_HAVE_LZMA
    // The images' encoder settings: lc 3, lp 0, pb 2, no end marker, the
    // dictionary no larger than the data (a decoder needs no more).
    lzma_options_lzma options{};
    // liblzma refuses a dictionary below its minimum, so the 2,352 sector bytes of a one-frame
    // hunk still get LZMA_DICT_SIZE_MIN.
    options.dict_size = out_size < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : static_cast<std::uint32_t>(out_size);
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // Without an end marker the decoder must learn from ext_size where the data stops; the flag
    // lets it accept a marker all the same.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = static_cast<std::uint32_t>(out_size);
    options.ext_size_high = static_cast<std::uint32_t>(std::uint64_t{out_size} >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Called for every hunk on the same lzma_stream, which starts the decoder and its totals anew;
    // only the destructor calls lzma_end.
    if (lzma_raw_decoder(&lzma, filters) != LZMA_OK) return Outcome::failure("liblzma cannot start");
    lzma.next_in = in;
    lzma.avail_in = size;
    lzma.next_out = out;
    lzma.avail_out = out_size;
    const lzma_ret result = lzma_code(&lzma, LZMA_FINISH);
    if (result == LZMA_STREAM_END && lzma.total_out == out_size) return {};
    // Neither code means damage: the decoder took what there was and had not reached the stated
    // size.
    if (result == LZMA_BUF_ERROR || result == LZMA_OK)
      return Outcome::failure("LZMA data shorter than its " + std::to_string(out_size) + " bytes");
    return Outcome::failure("LZMA data broken");
#else
    (void)in, (void)size, (void)out, (void)out_size;
    return Outcome::failure("no liblzma in this build");
#endif
  }

  Outcome zstd_frame(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t out_size) {
#ifdef BNDPIX_HAVE_ZSTD
    // Made at the first zstd hunk and kept for the later ones, so images without zstd never pay
    // for it.
    if (!zstd && !(zstd = ZSTD_createDCtx())) return Outcome::failure("libzstd cannot start");
    const std::size_t result = ZSTD_decompressDCtx(zstd, out, out_size, in, size);
    if (ZSTD_isError(result))
      return Outcome::failure(std::string("zstd data broken (") + ZSTD_getErrorName(result) + ")");
    // Output too large for `out` is already an error from libzstd, so a different size here can
    // only be a smaller one.
    if (result != out_size)
      return Outcome::failure("zstd data shorter than its " + std::to_string(out_size) + " bytes");
    return {};
#else
    (void)in, (void)size, (void)out, (void)out_size;
    return Outcome::failure("no libzstd in this build");
#endif
  }

  // FLAC frames into out_size bytes of 16-bit stereo samples; `used` is
  // where the FLAC data ended in `in`.
  Outcome flac_frames(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t out_size,
                      std::uint32_t block_size, ByteOrder order, std::size_t& used) {
#ifdef BNDPIX_HAVE_FLAC
    if (!flac && !(flac = FLAC__stream_decoder_new())) return Outcome::failure("libFLAC cannot start");
    FlacRun run;
    run.make_header(block_size);
    run.data = in;
    run.size = size;
    run.out = out;
    run.samples_wanted = out_size / 4;
    run.order = order;
    // The decoder keeps the address of `run`, a local, so FLAC__stream_decoder_finish must come
    // before this method returns. The callbacks not given are those for seeking, the stream's
    // length and metadata.
    if (FLAC__stream_decoder_init_stream(flac, flac_read, nullptr, flac_tell, nullptr, flac_eof, flac_write, nullptr,
                                         flac_error, &run) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return Outcome::failure("libFLAC cannot start");
    bool ok = true;
    // Each step takes one metadata block or one frame, so the first one only reads the made-up
    // header. The loop stops at the sample count and not at the end of the input, because in a CD
    // hunk the subcode follows the last frame.
    while (ok && run.samples_done < run.samples_wanted) {
      ok = FLAC__stream_decoder_process_single(flac) && !run.failed &&
           FLAC__stream_decoder_get_state(flac) != FLAC__STREAM_DECODER_END_OF_STREAM;
    }
    FLAC__uint64 position = 0;
    // libFLAC reads ahead in large pieces, so run.position may lie well beyond the last frame; the
    // decode position leaves out what was read but not used. It must be asked for before the
    // decoder is finished.
    ok = ok && FLAC__stream_decoder_get_decode_position(flac, &position) && position >= sizeof run.header &&
         position - sizeof run.header <= size;
    // Done on failure too: it puts the decoder back to where the next hunk can initialise it
    // again.
    FLAC__stream_decoder_finish(flac);
    if (!ok)
      return Outcome::failure(run.samples_done < run.samples_wanted ? "FLAC data broken or short" : "FLAC data broken");
    // The position counts the 42 made-up header bytes: 1,042 means that the frames took 1,000
    // bytes of `in`.
    used = static_cast<std::size_t>(position - sizeof run.header);
    return {};
#else
    (void)in, (void)size, (void)out, (void)out_size, (void)block_size, (void)order, (void)used;
    return Outcome::failure("no libFLAC in this build");
#endif
  }

  // The block sizes the images' FLAC encoder uses: a quarter of the data's
  // bytes (a stereo sample is 4), halved down to at most `limit`.
  static std::uint32_t flac_block_size(std::size_t bytes, std::uint32_t limit) {
    // For 8 CD frames, 18,816 bytes of sector data give 4,704, halved once to 2,352 for a limit of
    // 2,352. A whole hunk of 19,584 bytes gives 4,896, then 2,448, then 1,224 for a limit of
    // 2,048.
    std::size_t block = bytes / 4;
    while (block > limit) block /= 2;
    return static_cast<std::uint32_t>(block);
  }

  // Whole-hunk codecs.
  Outcome whole(std::uint32_t codec, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    switch (codec) {
      case zlib_codec: return inflate_raw(in, size, out, hunk_bytes);
      case lzma_codec: return lzma_raw(in, size, out, hunk_bytes);
      case zstd_codec: return zstd_frame(in, size, out, hunk_bytes);
      // Only flac is left here, since decompress has turned away unknown codecs and sent the CD
      // ones to cd().
      default: break;
    }
    // flac: the byte order, then the frames.
    if (size < 1 || (in[0] != 'L' && in[0] != 'B')) return Outcome::failure("FLAC hunk without its byte order mark");
    // A stereo sample takes 4 bytes; with a remainder the sample count would round down and leave
    // the hunk's last bytes unwritten.
    if (hunk_bytes % 4 != 0) return Outcome::failure("FLAC hunks of " + std::to_string(hunk_bytes) + " bytes");
    std::size_t used = 0;
    const ByteOrder order = in[0] == 'B' ? ByteOrder::big_endian : ByteOrder::little_endian;
    return flac_frames(in + 1, size - 1, out, hunk_bytes, flac_block_size(hunk_bytes, 2048), order, used);
  }

  // CD codecs: sector data and subcode apart, then put back together.
  Outcome cd(std::uint32_t codec, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    // With whole frames only, the two parts fill `split` exactly and the frames written below fill
    // `out` exactly.
    if (hunk_bytes % frame_bytes != 0)
      return Outcome::failure("a CD codec on hunks of " + std::to_string(hunk_bytes) + " bytes, not whole frames");
    const std::uint32_t frames = hunk_bytes / frame_bytes;
    std::uint8_t* sectors = split.data();
    // The subcode starts where the sector data of all frames ends: at byte 18,816 for 8 frames,
    // with 768 bytes of its own.
    std::uint8_t* subcode = sectors + std::size_t{frames} * sector_data_bytes;
    const std::size_t sectors_size = std::size_t{frames} * sector_data_bytes;
    const std::size_t subcode_size = std::size_t{frames} * subcode_bytes;

    // Stays zero for cdfl, which has no bitmap; the loop at the end then leaves every sector as it
    // was decoded.
    std::size_t bitmap_bytes = 0;
    Outcome part;
    const std::uint8_t* rest = nullptr;
    std::size_t rest_size = 0;
    if (codec == cdfl_codec) {
      std::size_t used = 0;
      // cdfl stores no length for its sector data, so this must be decoded first: `used` is the
      // only sign of where the subcode begins.
      part = flac_frames(in, size, sectors, sectors_size, flac_block_size(sectors_size, sector_data_bytes),
                         ByteOrder::big_endian, used);
      if (!part.ok()) return Outcome::failure("sector data: " + part.message);
      rest = in + used;
      rest_size = size - used;
    } else {
      // Rounded up to whole bytes: 8 frames take 1 byte, 9 take 2. With a 2-byte length, the head
      // of an 8-frame hunk is 3 bytes.
      bitmap_bytes = (frames + 7) / 8;
      const int length_bytes = hunk_bytes < 65536 ? 2 : 3;
      const std::size_t head = bitmap_bytes + static_cast<std::size_t>(length_bytes);
      // Must come before the length is read, and it also keeps size - head below from wrapping.
      if (size < head) return Outcome::failure("a CD hunk shorter than its head");
      const std::size_t base = read_be(in + bitmap_bytes, length_bytes);
      // The length comes from the image, so it is held against the bytes really there before it is
      // used to find the subcode.
      if (base > size - head)
        return Outcome::failure("sector data of " + std::to_string(base) + " bytes in a hunk of " +
                                std::to_string(size));
      const std::uint8_t* data = in + head;
      part = codec == cdlz_codec   ? lzma_raw(data, base, sectors, sectors_size)
             : codec == cdzl_codec ? inflate_raw(data, base, sectors, sectors_size)
                                   : zstd_frame(data, base, sectors, sectors_size);
      if (!part.ok()) return Outcome::failure("sector data: " + part.message);
      rest = data + base;
      rest_size = size - head - base;
    }
    // Only cdzs has its subcode in zstd; the other three, cdfl among them, use deflate.
    part = codec == cdzs_codec ? zstd_frame(rest, rest_size, subcode, subcode_size)
                               : inflate_raw(rest, rest_size, subcode, subcode_size);
    if (!part.ok()) return Outcome::failure("subcode: " + part.message);

    // Puts each frame's sector data and subcode next to each other again. Frame 10, for example,
    // has its bit in in[1], bit 2.
    for (std::uint32_t f = 0; f < frames; ++f) {
      std::uint8_t* frame = out + std::size_t{f} * frame_bytes;
      std::memcpy(frame, sectors + std::size_t{f} * sector_data_bytes, sector_data_bytes);
      std::memcpy(frame + sector_data_bytes, subcode + std::size_t{f} * subcode_bytes, subcode_bytes);
      if (bitmap_bytes && (in[f / 8] >> (f % 8)) & 1) {
        // The encoder left out what the sector's own bytes give again: the
        // sync pattern and the P/Q parity (Mode 2 computes it with the
        // address taken as zero).
        std::memcpy(frame, cd::sync_pattern, cd::sync_size);
        // The mode byte is part of the decoded sector data, so it can be trusted to choose the
        // parity only after the copy above.
        if (frame[cd::mode_offset] == 2)
          cd::compute_mode2_ecc(frame);
        else
          cd::compute_mode1_ecc(frame);
      }
    }
    return {};
  }
};

// Tells the two reasons for a refusal apart: a tag missing from the table, and a known one whose
// library was not built in.
Outcome check_codec(std::uint32_t codec) {
  const CodecInfo* info = find_codec(codec);
  if (!info) return Outcome::failure("the codec '" + tag_text(codec) + "', which this reader does not know");
  if (!library_built(info->library))
    return Outcome::failure("the codec '" + tag_text(codec) + "', which needs " + library_name(info->library) +
                            ", and this build has none");
  return {};
}

// State is only declared in the header, so the constructor and the destructor have to stand here,
// where unique_ptr can see the whole type.
HunkDecoder::HunkDecoder(std::uint32_t hunk_bytes) : state_(std::make_unique<State>(hunk_bytes)) {}
HunkDecoder::~HunkDecoder() = default;

Outcome HunkDecoder::decompress(std::uint32_t codec, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  // Must come first: the last branches in whole() and cd() take whatever tag reaches them for flac
  // or zstd.
  if (Outcome usable = check_codec(codec); !usable.ok()) return Outcome::failure("compressed with " + usable.message);
  const bool cd_codec = codec == cdzl_codec || codec == cdlz_codec || codec == cdzs_codec || codec == cdfl_codec;
  return cd_codec ? state_->cd(codec, in, size, out) : state_->whole(codec, in, size, out);
}

}  // namespace chd
