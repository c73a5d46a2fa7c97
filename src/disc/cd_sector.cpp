// The sector writer and checker: EDC (CRC-32) and the P/Q Reed-Solomon
// parity of ECMA-130, table driven. The layout is drawn in cd_sector.h.
#include "disc/cd_sector.h"

#include <array>
#include <cstring>
#include <string>

namespace cd {

namespace {

// The EDC polynomial (x^16+x^15+x^2+1)(x^16+x^2+x+1) = x^32+x^31+x^16+x^15+x^4+x^3+x+1,
// bit-reversed because the bytes enter least significant bit first.
constexpr std::uint32_t edc_polynomial_reflected = 0xD8018001u;

// Entry i is what the CRC register becomes after the eight bits of i are shifted out of its low
// end, so edc() can take a whole byte per lookup. For i = 0x80 seven shifts bring the bit down to
// 1 and the eighth turns it into the polynomial, so the entry is 0xD8018001.
constexpr std::array<std::uint32_t, 256> make_edc_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int b = 0; b < 8; ++b) r = (r >> 1) ^ ((r & 1) ? edc_polynomial_reflected : 0);
    t[i] = r;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> edc_table = make_edc_table();

// GF(2^8) with x^8+x^4+x^3+x^2+1; alpha = x = 2.
constexpr std::uint8_t gf_times_alpha(std::uint8_t v) {
  // The shift is done in int, so bit 8 survives until the cast drops it; 0x1D is the rest of the
  // field polynomial. 0x80 becomes 0x100 ^ 0x1D = 0x11D, stored as 0x1D.
  return static_cast<std::uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1D : 0));
}
// Shift-and-add multiplication in which adding is XOR: `a` runs through a, 2a, 4a, ... and is
// added wherever `b` has a bit. 3 times 3 gives 3 ^ 6 = 5, not 9.
constexpr std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = gf_times_alpha(a);
    b >>= 1;
  }
  return r;
}
// Tries every nonzero byte until the product is 1. Zero has no inverse and gives 0. The inverse of
// 3 is 0xF4, since 0xF4 doubled is 0xF5 and 0xF5 ^ 0xF4 = 1.
constexpr std::uint8_t gf_inverse(std::uint8_t a) {
  for (int x = 1; x < 256; ++x)
    if (gf_multiply(a, static_cast<std::uint8_t>(x)) == 1) return static_cast<std::uint8_t>(x);
  return 0;
}

constexpr std::array<std::uint8_t, 256> make_product_table(std::uint8_t factor) {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = gf_multiply(static_cast<std::uint8_t>(i), factor);
  return t;
}
constexpr std::array<std::uint8_t, 256> times_alpha = make_product_table(2);
constexpr std::array<std::uint8_t, 256> times_alpha2 = make_product_table(4);
// 1 / (alpha + 1): solving for the first parity byte.
constexpr std::array<std::uint8_t, 256> over_alpha_plus_1 = make_product_table(gf_inverse(3));

// Bytes 12..2075 as words: word w is bytes 2w and 2w+1 of the area; the two
// bytes of a word belong to different codewords ("planes" 0 and 1).
constexpr std::size_t ecc_area_offset = 12;
constexpr std::size_t p_words = 43, p_rows = 24;        // P: 43 columns of 24 words
constexpr std::size_t q_words = 26, q_length = 43;      // Q: 26 diagonals of 43 words
constexpr std::size_t p_area = 2 * p_words * p_rows;    // 2064 bytes: the data
constexpr std::size_t q_area = p_area + p_parity_size;  // 2236 bytes: data and P parity

// A codeword of `n` data bytes v_0..v_{n-1} is followed by two parity
// bytes p0, p1 such that, with N = n + 2,
//   sum v_i + p0 + p1 = 0   and   sum alpha^(N-1-i) v_i + alpha p0 + p1 = 0.
// The data bytes are taken from `area` (bytes 12.. of the sector, with the
// P parity behind the data) at start, start + step, ... modulo `wrap`.
struct Parity {
  std::uint8_t p0, p1;
};
// Solves the two parity equations. The Horner sum ends with weight 1 on the last data byte, but
// two parity bytes still follow, hence the factor alpha^2. Adding the equations leaves (alpha + 1)
// p0 = s0 + s1, and p1 then follows from the plain sum. With a last data byte of 1 and zeros
// before it, s0 = 1, s1 = 4, p0 = 5 / 3 = 3 and p1 = 1 ^ 3 = 2.
Parity parity_of(std::uint8_t s0, std::uint8_t horner) {
  const std::uint8_t s1 = times_alpha2[horner];  // sum alpha^(n+1-i) v_i
  const std::uint8_t p0 = over_alpha_plus_1[s0 ^ s1];
  return {p0, static_cast<std::uint8_t>(s0 ^ p0)};
}
Parity codeword_parity(const std::uint8_t* area, std::size_t start, std::size_t step, std::size_t wrap,
                       int n) {
  std::uint8_t s0 = 0, horner = 0;
  std::size_t at = start;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t v = area[at];
    s0 ^= v;
    horner = static_cast<std::uint8_t>(times_alpha[horner] ^ v);
    at += step;
    // One subtraction is enough as long as `start` and `step` are below `wrap`. An even `step` and
    // `wrap` also keep the walk in its own plane.
    if (at >= wrap) at -= wrap;
  }
  return parity_of(s0, horner);
}

// Reads p_area bytes from `area_in` and writes nothing but the two parity fields of `sector`. The
// input is copied first, so it may lie inside the same sector. P has to be finished before Q
// starts, because the Q diagonals run through the P parity as well.
void fill_ecc(const std::uint8_t* area_in, std::uint8_t* sector) {
  // P: column c of plane b holds area bytes 2c + b + 86 r, r = 0..23; its
  // parity words are rows 24 and 25. The 86 codewords lie side by side in
  // each row, so they are summed a row at a time, all at once (alpha times
  // a byte as arithmetic, not a table, so that the compiler can do the
  // columns in vector registers).
  constexpr std::size_t columns = 2 * p_words;
  std::uint8_t area[q_area];
  std::memcpy(area, area_in, p_area);
  std::uint8_t s0[columns] = {}, horner[columns] = {};
  for (std::size_t r = 0; r < p_rows; ++r) {
    const std::uint8_t* row = area + r * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      // h >> 7 is 0 or 1, so the multiplication applies the reduction without a branch. The old
      // value is kept in `h` because it is used twice.
      const std::uint8_t h = horner[c];
      s0[c] ^= row[c];
      horner[c] = static_cast<std::uint8_t>((h << 1) ^ ((h >> 7) * 0x1D) ^ row[c]);
    }
  }
  for (std::size_t c = 0; c < columns; ++c) {
    const Parity p = parity_of(s0[c], horner[c]);
    area[p_area + c] = p.p0;
    area[p_area + columns + c] = p.p1;
  }
  // Q: diagonal d of plane b starts at word 43 d and steps 44 words, modulo
  // the 1118 words of data and P parity.
  std::uint8_t* q = sector + q_parity_offset;
  for (std::size_t major = 0; major < 2 * q_words; ++major) {
    // The low bit of `major` picks the plane, the rest the diagonal. major = 3 is diagonal 1,
    // plane 1: it starts at byte 87 and steps by 88 up to 2199, then wraps from 2287 to 51.
    const std::size_t start = (major / 2) * 2 * p_words + (major & 1);
    const Parity p = codeword_parity(area, start, 2 * (p_words + 1), q_area, static_cast<int>(q_length));
    q[major] = p.p0;
    q[2 * q_words + major] = p.p1;
  }
  std::memcpy(sector + p_parity_offset, area + p_area, p_parity_size);
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Each byte is widened to 32 bits unsigned before shifting; a byte promoted to int and shifted by
// 24 could run into the sign bit.
std::uint32_t get_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put_sync_and_address(std::uint8_t* sector, std::uint32_t lba, std::uint8_t mode) {
  std::memcpy(sector, sync_pattern, sync_size);
  const Msf a = lba_to_msf(lba);
  sector[12] = to_bcd(a.minute);
  sector[13] = to_bcd(a.second);
  sector[14] = to_bcd(a.frame);
  sector[mode_offset] = mode;
}

// The order matters: the EDC covers sync, address, mode and data, so those must be in place, and
// the ECC covers the EDC and the zero gap, so it comes last.
void fill_mode1_checks(std::uint8_t* sector) {
  put_le32(sector + mode1_edc_offset, edc(sector, mode1_edc_offset));
  std::memset(sector + mode1_edc_offset + 4, 0, 8);
  compute_mode1_ecc(sector);
}

// The EDC starts at the subheader and leaves the address out. It ends right where the P parity
// begins, so there is no gap to clear, but it lies within the ECC's range and must be written
// first.
void fill_form1_checks(std::uint8_t* sector) {
  put_le32(sector + form1_edc_offset, edc(sector + subheader_offset, form1_edc_offset - subheader_offset));
  compute_mode2_ecc(sector);
}

}  // namespace

// `v` is left untouched on failure. 0x59 gives 59; 0x5A is refused.
bool from_bcd(std::uint8_t b, unsigned& v) {
  if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
  v = (b >> 4) * 10u + (b & 0x0Fu);
  return true;
}

// LBA 4500 is frame 4650 from 00:00:00, which gives 01:02:00. The wrap keeps the minute within two
// BCD digits, but from LBA 449850 on msf_to_lba no longer gives the same block back.
Msf lba_to_msf(std::uint32_t lba) {
  const std::uint32_t f = lba + lead_in_frames;
  Msf m;
  m.frame = static_cast<std::uint8_t>(f % frames_per_second);
  m.second = static_cast<std::uint8_t>((f / frames_per_second) % 60);
  m.minute = static_cast<std::uint8_t>((f / (frames_per_second * 60)) % 100);
  return m;
}

// Works in signed arithmetic so that 00:00:00 comes out as -150. The fields are not range checked.
long msf_to_lba(const Msf& msf) {
  return (static_cast<long>(msf.minute) * 60 + msf.second) * static_cast<long>(frames_per_second) + msf.frame -
         static_cast<long>(lead_in_frames);
}

// The register starts at zero, so an empty range or one of all zero bytes gives 0.
std::uint32_t edc(const std::uint8_t* data, std::size_t count) {
  std::uint32_t r = 0;
  for (std::size_t i = 0; i < count; ++i) r = (r >> 8) ^ edc_table[(r ^ data[i]) & 0xFF];
  return r;
}

void compute_mode1_ecc(std::uint8_t sector[raw_sector_size]) { fill_ecc(sector + ecc_area_offset, sector); }

// The address is zeroed in a copy, so the sector keeps its own bytes 12..15.
void compute_mode2_ecc(std::uint8_t sector[raw_sector_size]) {
  std::uint8_t area[p_area];
  std::memcpy(area, sector + ecc_area_offset, p_area);
  std::memset(area, 0, 4);
  fill_ecc(area, sector);
}

// Every one of the 2352 bytes gets written, so the buffer needs no clearing beforehand. `data`
// must not overlap the place it is copied to.
void build_mode1_sector(std::uint8_t sector[raw_sector_size], std::uint32_t lba,
                        const std::uint8_t data[user_data_size]) {
  put_sync_and_address(sector, lba, 1);
  std::memcpy(sector + mode1_data_offset, data, user_data_size);
  fill_mode1_checks(sector);
}

void build_mode2_form1_sector(std::uint8_t sector[raw_sector_size], std::uint32_t lba,
                              const std::uint8_t subheader[4], const std::uint8_t data[user_data_size]) {
  put_sync_and_address(sector, lba, 2);
  std::memcpy(sector + subheader_offset, subheader, 4);
  std::memcpy(sector + subheader_offset + 4, subheader, 4);
  std::memcpy(sector + mode2_data_offset, data, user_data_size);
  fill_form1_checks(sector);
}

// No checksum is looked at here. Two subheader copies that differ leave the form undecided, which
// makes regenerate_edc_ecc refuse the sector.
SectorKind sector_kind(const std::uint8_t sector[raw_sector_size]) {
  if (std::memcmp(sector, sync_pattern, sync_size) != 0) return SectorKind::not_data;
  switch (sector[mode_offset]) {
    case 0: return SectorKind::mode0;
    case 1: return SectorKind::mode1;
    case 2:
      if (std::memcmp(sector + subheader_offset, sector + subheader_offset + 4, 4) != 0)
        return SectorKind::mode2_unknown;
      return (sector[subheader_offset + 2] & submode_form2) ? SectorKind::mode2_form2 : SectorKind::mode2_form1;
    default: return SectorKind::not_data;
  }
}

Outcome regenerate_edc_ecc(std::uint8_t sector[raw_sector_size]) {
  switch (sector_kind(sector)) {
    case SectorKind::mode1: fill_mode1_checks(sector); return {};
    case SectorKind::mode2_form1: fill_form1_checks(sector); return {};
    case SectorKind::mode2_form2:
      // The EDC is written even if the field held zero, the mark of a Form 2 sector without one.
      put_le32(sector + form2_edc_offset, edc(sector + subheader_offset, form2_edc_offset - subheader_offset));
      return {};
    default: return Outcome::failure("not a Mode 1, Form 1 or Form 2 sector");
  }
}

// The sector itself is never changed: the parity is recomputed in a copy and then compared. In
// Mode 2 neither the EDC nor the ECC depends on the address, so a changed address does not make
// the check fail.
Outcome check_sector(const std::uint8_t sector[raw_sector_size]) {
  if (std::memcmp(sector, sync_pattern, sync_size) != 0) return Outcome::failure("no sync pattern");
  const std::uint8_t mode = sector[mode_offset];
  if (mode != 1 && mode != 2) return Outcome::failure("the mode byte is " + std::to_string(mode) + ", not 1 or 2");
  std::uint8_t expected[raw_sector_size];
  std::memcpy(expected, sector, raw_sector_size);
  if (mode == 1) {
    if (get_le32(sector + mode1_edc_offset) != edc(sector, mode1_edc_offset))
      return Outcome::failure("the EDC does not match");
    compute_mode1_ecc(expected);
  } else {
    if (std::memcmp(sector + subheader_offset, sector + subheader_offset + 4, 4) != 0)
      return Outcome::failure("the two copies of the subheader differ");
    if (sector[subheader_offset + 2] & submode_form2) {
      const std::uint32_t stored = get_le32(sector + form2_edc_offset);
      if (stored != 0 && stored != edc(sector + subheader_offset, form2_edc_offset - subheader_offset))
        return Outcome::failure("the EDC does not match");
      // Form 2 user data runs on through the bytes where the other forms keep parity, so there is
      // no ECC to compare.
      return {};
    }
    if (get_le32(sector + form1_edc_offset) != edc(sector + subheader_offset, form1_edc_offset - subheader_offset))
      return Outcome::failure("the EDC does not match");
    compute_mode2_ecc(expected);
  }
  // The Q parity follows the P parity directly (2076 + 172 = 2248), so one comparison of 276 bytes
  // covers both.
  if (std::memcmp(expected + p_parity_offset, sector + p_parity_offset, p_parity_size + q_parity_size) != 0)
    return Outcome::failure("the ECC does not match");
  return {};
}

// Mode 0 and a missing sync both give 0, for which user_data_offset answers -1 at the raw sizes.
int data_mode(const std::uint8_t head[mode_offset + 1]) {
  if (std::memcmp(head, sync_pattern, sync_size) != 0) return 0;
  return head[mode_offset] == 1 || head[mode_offset] == 2 ? head[mode_offset] : 0;
}

int user_data_offset(std::size_t sector_size, int mode) {
  switch (sector_size) {
    case user_data_size: return 0;
    // Such a sector lacks the first 16 bytes, so the data begins at 24 - 16 = 8.
    case mode2_sector_size: return static_cast<int>(mode2_data_offset - subheader_offset);
    case raw_sector_size:
    // The subchannel bytes come after the raw sector and do not move the data.
    case raw_subchannel_sector_size:
      if (mode == 1) return static_cast<int>(mode1_data_offset);
      if (mode == 2) return static_cast<int>(mode2_data_offset);
      return -1;
    default: return -1;
  }
}

// Unlike edc(), this takes the most significant bit first, so each byte enters at the top of the
// register. Bytes 10 and 11 are not read, which lets build_q_position call it before they are
// filled.
std::uint16_t q_crc(const std::uint8_t q[q_size]) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (q[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<std::uint16_t>(~crc);
}

// Because of the inversion an all-zero Q does not pass: its ten zero bytes call for 0xFFFF.
bool q_crc_ok(const std::uint8_t q[q_size]) {
  const std::uint16_t crc = q_crc(q);
  return q[10] == (crc >> 8) && q[11] == (crc & 0xFF);
}

void build_q_position(std::uint8_t q[q_size], std::uint8_t control_adr, unsigned track, unsigned index,
                      std::uint32_t relative, std::uint32_t lba) {
  q[0] = control_adr;
  q[1] = to_bcd(track % 100);
  q[2] = to_bcd(index % 100);
  // The relative time gets no 150-frame offset, unlike the absolute address below: 4650 frames are
  // 01:02:00 here.
  q[3] = to_bcd(relative / (frames_per_second * 60) % 100);
  q[4] = to_bcd(relative / frames_per_second % 60);
  q[5] = to_bcd(relative % frames_per_second);
  q[6] = 0;
  const Msf a = lba_to_msf(lba);
  q[7] = to_bcd(a.minute);
  q[8] = to_bcd(a.second);
  q[9] = to_bcd(a.frame);
  // Taken after bytes 0..9, the zero byte included, are all set, since it covers them.
  const std::uint16_t crc = q_crc(q);
  q[10] = static_cast<std::uint8_t>(crc >> 8);
  q[11] = static_cast<std::uint8_t>(crc);
}

void q_of_subchannel(const std::uint8_t subchannel[subchannel_size], SubchannelForm form, std::uint8_t q[q_size]) {
  if (form == SubchannelForm::packed) {
    std::memcpy(q, subchannel + q_size, q_size);
    return;
  }
  // Cleared first because the loop sets bits but never clears one. Subchannel byte 9, for example,
  // supplies bit 0x40 of q[1].
  std::memset(q, 0, q_size);
  for (std::size_t k = 0; k < subchannel_size; ++k)
    if (subchannel[k] & 0x40) q[k / 8] = static_cast<std::uint8_t>(q[k / 8] | (0x80 >> (k % 8)));
}

// The inverse of q_of_subchannel for the same `form`. Clearing the whole block first is what makes
// the other seven channels zero; the interleaved loop then writes just the bytes whose Q bit is 1.
void build_subchannel(std::uint8_t subchannel[subchannel_size], SubchannelForm form, const std::uint8_t q[q_size]) {
  std::memset(subchannel, 0, subchannel_size);
  if (form == SubchannelForm::packed) {
    std::memcpy(subchannel + q_size, q, q_size);
    return;
  }
  for (std::size_t k = 0; k < subchannel_size; ++k)
    if (q[k / 8] & (0x80 >> (k % 8))) subchannel[k] = 0x40;
}

}  // namespace cd
