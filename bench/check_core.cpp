// check_core: holds the optimised hot loops of the core to their plain
// versions (reference_decoders.h), byte for byte, on random data:
//
//   n2_decompress     random streams of every token mix, distances 0 to 2047
//                     and lengths 1 to 32, streams that overrun the piece
//                     buffer, reach before the output, are cut short, or
//                     stand at odd offsets; the piece buffer pre-filled with
//                     noise, since distance-0 references and short streams
//                     leave its old bytes showing. Result, offset and all
//                     307,456 bytes of the piece buffer must agree.
//   convert_to_bgr24  random pixel counts up to the largest screen, on a
//                     canvas of noise: every byte of the canvas must agree.
//   n2_compress       random inputs made of runs, short periods, copies of
//                     earlier stretches from 1 to 3,000 units back (either
//                     side of the window's end) and noise, odd byte counts
//                     and empty ones, and TIM images of the benchmark's
//                     picture styles: every byte of the stream must agree.
//
//   check_core [ROUNDS]    (default 3000); exit code 0 when all agree
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "n2/n2.h"
#include "n2/n2_encode.h"
#include "tim/tim_build.h"
#include "picture_gen.h"
#include "reference_decoders.h"
#include "bmp/bmp_write.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A random stream: tokens drawn from a mix chosen per stream.
Bytes random_stream(bench::Rng& rng, std::size_t& stream_at) {
  Bytes e;
  stream_at = static_cast<std::size_t>(rng.range(0, 3) == 0 ? rng.range(0, 40) : 0);
  e.resize(stream_at, 0x33);
  e.push_back('N');
  e.push_back('2');
  for (int i = 0; i < 14; ++i) e.push_back(static_cast<std::uint8_t>(rng.next()));
  const int literal_pct = rng.range(0, 100);
  const int zero_distance_pct = rng.chance(20) ? rng.range(1, 10) : 0;
  const int long_pct = rng.range(0, 100);
  const int max_distance = rng.chance(50) ? 2047 : rng.range(1, 8);
  const std::size_t tokens = static_cast<std::size_t>(rng.chance(10) ? rng.range(10000, 40000) : rng.range(0, 3000));
  std::size_t flag_at = 0;
  unsigned mask = 0;
  std::size_t units = 0;
  auto put = [&](bool literal, std::uint16_t v) {
    if (mask == 0) {
      flag_at = e.size();
      e.push_back(0);
      e.push_back(0);
      mask = 0x8000;
    }
    if (literal) {
      e[flag_at] = static_cast<std::uint8_t>(e[flag_at] | mask);
      e[flag_at + 1] = static_cast<std::uint8_t>(e[flag_at + 1] | (mask >> 8));
    }
    e.push_back(static_cast<std::uint8_t>(v));
    e.push_back(static_cast<std::uint8_t>(v >> 8));
    mask >>= 1;
  };
  for (std::size_t t = 0; t < tokens; ++t) {
    if (units == 0 || rng.range(0, 99) < literal_pct) {
      put(true, static_cast<std::uint16_t>(rng.next()));
      ++units;
    } else {
      int distance = rng.range(1, max_distance);
      if (rng.range(0, 99) < zero_distance_pct) distance = 0;
      // Mostly within the output so far; now and then before its start.
      if (!rng.chance(2) && static_cast<std::size_t>(distance) > units) distance = static_cast<int>(units);
      const int length = rng.range(0, 99) < long_pct ? rng.range(1, 32) : rng.range(1, 4);
      if (distance == 0 && length == 1 && rng.chance(50)) continue;  // w would be 1..31 anyway; keep both kinds
      const unsigned w = (static_cast<unsigned>(distance) << 5) | static_cast<unsigned>(length - 1);
      if (w == 0) continue;
      put(false, static_cast<std::uint16_t>(w));
      units += static_cast<std::size_t>(length);
    }
  }
  if (!rng.chance(5)) put(false, 0);  // the end word; without it the stream runs off
  for (int i = rng.range(0, 40); i > 0; --i) e.push_back(static_cast<std::uint8_t>(rng.next()));
  return e;
}

bool check_n2(int rounds) {
  bench::Rng rng(2024);
  Workspace a, b;
  if (!allocate_buffers(a) || !allocate_buffers(b)) return false;
  std::uint8_t* own_a = a.entry_buffer;
  std::uint8_t* own_b = b.entry_buffer;
  int failures = 0, ended = 0, damaged = 0, no_stream = 0;
  for (int r = 0; r < rounds && failures < 5; ++r) {
    std::size_t at = 0;
    Bytes e = random_stream(rng, at);
    // Now and then the entry ends inside the stream.
    std::size_t size = e.size();
    if (rng.chance(10)) size = static_cast<std::size_t>(rng.range(0, static_cast<int>(e.size())));
    if (size > entry_buffer_bytes) size = entry_buffer_bytes;
    std::int32_t off_a = static_cast<std::int32_t>(at), off_b = off_a;
    if (rng.chance(3)) off_a = off_b = off_a + 1;  // no magic there
    for (std::size_t i = 0; i < piece_buffer_bytes; i += 8) {
      const std::uint64_t v = rng.next();
      std::memcpy(a.piece_buffer + i, &v, piece_buffer_bytes - i < 8 ? piece_buffer_bytes - i : 8);
    }
    std::memcpy(b.piece_buffer, a.piece_buffer, piece_buffer_bytes);
    a.entry_buffer = e.data();
    b.entry_buffer = e.data();
    a.entry_size = b.entry_size = size;
    const std::int32_t got = n2_decompress({e.data(), size}, N2Output(a.piece_buffer, piece_buffer_bytes), off_a);
    const std::int32_t want = bench::reference_n2_decompress(b, off_b);
    (want >= 0 ? ended : want == n2_no_stream ? no_stream : damaged) += 1;
    if (got != want || off_a != off_b || std::memcmp(a.piece_buffer, b.piece_buffer, piece_buffer_bytes) != 0) {
      std::size_t first = 0;
      while (first < piece_buffer_bytes && a.piece_buffer[first] == b.piece_buffer[first]) ++first;
      std::printf("n2_decompress differs in round %d: result %d (want %d), offset %d (want %d), first byte %zu\n", r,
                  got, want, off_a, off_b, first);
      ++failures;
    }
  }
  a.entry_buffer = own_a;
  b.entry_buffer = own_b;
  std::printf("n2_decompress: %d random streams (%d ended, %d damaged, %d without magic), %s\n", rounds, ended, damaged,
              no_stream, failures ? "DIFFERENT" : "identical");
  return failures == 0;
}

bool check_bgr24(int rounds) {
  bench::Rng rng(77);
  // The pixels, and two outputs that start with the same random bytes: the
  // conversion must write exactly the 3 x pixels bytes the plain loop writes.
  Bytes in(2 * 640 * 480), a(3 * 640 * 480 + 64), b;
  int failures = 0;
  const auto fill = [&rng](Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t v = rng.next();
      std::memcpy(bytes.data() + i, &v, bytes.size() - i < 8 ? bytes.size() - i : 8);
    }
  };
  for (int r = 0; r < rounds && failures < 5; ++r) {
    fill(in);
    fill(a);
    b = a;
    std::size_t pixels = static_cast<std::size_t>(rng.chance(20) ? rng.range(0, 40) : rng.range(0, 640 * 480));
    if (rng.chance(5)) pixels = 640 * 480;
    convert_to_bgr24(a.data(), in.data(), pixels);
    bench::reference_convert_to_bgr24(b.data(), in.data(), pixels);
    if (a != b) {
      std::printf("convert_to_bgr24 differs for %zu pixels\n", pixels);
      ++failures;
    }
  }
  std::printf("convert_to_bgr24: %d random pictures, %s\n", rounds, failures ? "DIFFERENT" : "identical");
  return failures == 0;
}

// Input for the compressor: stretches of different kinds one after the other.
Bytes random_units(bench::Rng& rng) {
  const std::size_t units = static_cast<std::size_t>(rng.chance(10) ? rng.range(0, 8) : rng.range(0, 20000));
  std::vector<std::uint16_t> u;
  const int alphabet = rng.chance(50) ? rng.range(1, 6) : 65536;
  auto unit = [&] { return static_cast<std::uint16_t>(rng.next() % static_cast<std::uint64_t>(alphabet)); };
  while (u.size() < units) {
    const std::size_t run = static_cast<std::size_t>(rng.range(1, 200));
    switch (rng.range(0, 3)) {
      case 0: {  // a run of one unit
        const std::uint16_t v = unit();
        u.insert(u.end(), run, v);
        break;
      }
      case 1: {  // a short period
        const std::size_t period = static_cast<std::size_t>(rng.range(1, 5));
        std::vector<std::uint16_t> p;
        for (std::size_t k = 0; k < period; ++k) p.push_back(unit());
        for (std::size_t k = 0; k < run; ++k) u.push_back(p[k % period]);
        break;
      }
      case 2: {  // a copy of an earlier stretch, sometimes changed here and there
        if (u.empty()) break;
        const std::size_t back = static_cast<std::size_t>(rng.range(1, 3000)) % u.size() + 1;
        const std::size_t from = u.size() - back;
        for (std::size_t k = 0; k < run; ++k) u.push_back(rng.chance(3) ? unit() : u[from + k]);
        break;
      }
      default:
        for (std::size_t k = 0; k < run; ++k) u.push_back(unit());
    }
  }
  u.resize(units);
  Bytes b;
  for (std::uint16_t v : u) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  if (!b.empty() && rng.chance(20)) b.pop_back();  // an odd byte count
  return b;
}

bool check_compress(int rounds) {
  bench::Rng rng(4242);
  int failures = 0;
  std::size_t bytes = 0;
  auto check = [&](const Bytes& input, const char* what) {
    bytes += input.size();
    if (n2_compress(input.data(), input.size()) != bench::reference_n2_compress(input.data(), input.size())) {
      std::printf("n2_compress differs on %s of %zu bytes\n", what, input.size());
      ++failures;
    }
  };
  for (int r = 0; r < rounds && failures < 5; ++r) check(random_units(rng), "random units");
  for (int s = 0; s < 3 && failures < 5; ++s) {
    const auto style = static_cast<bench::Style>(s);
    check(build_tim16(320, 240, bench::make_picture16(style, 320, 240, 5 + s)), "a 16-bit picture");
    const bench::Picture8 p = bench::make_picture8(style, 512, 300, 9 + s);
    check(build_tim8(512, 300, p.palette, p.indices), "an 8-bit picture");
  }
  std::printf("n2_compress: %d random inputs and 6 pictures, %zu bytes, %s\n", rounds, bytes,
              failures ? "DIFFERENT" : "identical");
  return failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3000;
  const bool n2 = check_n2(rounds);
  const bool bgr = check_bgr24(rounds / 10 + 1);
  const bool compress = check_compress(rounds / 10 + 1);
  return n2 && bgr && compress ? 0 : 1;
}
