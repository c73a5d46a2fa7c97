// CD-ROM sectors as they lie in a raw disc image (ECMA-130 and CD-ROM XA).
//
// A raw sector is 2352 bytes:
//
//   Mode 1                               Mode 2 Form 1 (CD-ROM XA)
//   0     12  sync 00 FF*10 00           0     12  sync
//   12     3  address: minute, second,   12     3  address (BCD MSF)
//             frame in BCD (LBA + 150)   15     1  mode = 2
//   15     1  mode = 1                   16     4  subheader: file, channel,
//   16  2048  user data                            submode, coding
//   2064   4  EDC over bytes 0..2063     20     4  the subheader again
//   2068   8  zero                       24  2048  user data
//   2076 172  P parity                   2072   4  EDC over bytes 16..2071
//   2248 104  Q parity                   2076 172  P parity
//                                        2248 104  Q parity
//
// Mode 2 Form 2 (submode bit 0x20) carries 2324 bytes of user data from
// byte 24 and an optional EDC over 16..2347 at 2348, and no ECC.
//
// The EDC is a 32-bit CRC, polynomial (x^16+x^15+x^2+1)(x^16+x^2+x+1), the
// least significant bit of each byte first, no preset and no final
// inversion; it is stored least significant byte first.
//
// The ECC is a Reed-Solomon product code over GF(2^8) (field polynomial
// x^8+x^4+x^3+x^2+1) on bytes 12..2075 seen as 1032 16-bit words, each word
// split into its two bytes, which are coded separately. P: 43 columns of 24
// words, each given 2 parity words (RS(26,24)), stored at 2076. Q: 26
// diagonals of 43 words, through the data and the P parity, each given 2
// parity words (RS(45,43)), stored at 2248. For Mode 2 the ECC is computed
// with the four address bytes 12..15 taken as zero, so a sector can move to
// another address without a new ECC.
//
// The 96 subchannel bytes of a 2448-byte sector are one frame's eight
// subchannels P to W, 96 bits each. Images keep them in one of two forms:
//   interleaved  as the disc carries them: byte k holds bit k of each
//                channel, P in its bit 7, Q in bit 6, ... W in bit 0
//   packed       channel after channel: P in bytes 0..11, Q in 12..23, R
//                to W in 24..95
// A channel's 96 bits are its 12 bytes, each most significant bit first.
// P is 0 within a track (1 marks the pause before a track). Q in mode 1
// gives the position, 12 bytes:
//   0     control (high nibble; 4: data) and ADR (low nibble; 1)
//   1     track number, BCD
//   2     index number, BCD
//   3..5  the time from the track's index 01: minute, second, frame (BCD)
//   6     zero
//   7..9  the absolute address: minute, second, frame (BCD, LBA + 150)
//   10,11 CRC-16 of bytes 0..9 (polynomial x^16+x^12+x^5+1, no preset),
//         inverted, most significant byte first
//
// Images store sectors in one of these shapes:
//   2048  the user data only (an .iso)
//   2336  a Mode 2 sector without sync and address (starts at the subheader)
//   2352  the raw sector
//   2448  the raw sector followed by 96 bytes of subchannel
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/report.h"

namespace cd {

inline constexpr std::size_t raw_sector_size = 2352;
inline constexpr std::size_t mode2_sector_size = 2336;  // raw sector minus sync and address
inline constexpr std::size_t user_data_size = 2048;     // an .iso's sector; Mode 1 and Form 1 user data
inline constexpr std::size_t raw_subchannel_sector_size = 2448;
inline constexpr std::size_t subchannel_size = 96;
inline constexpr std::size_t form2_data_size = 2324;

inline constexpr std::size_t sync_size = 12;
inline constexpr std::uint8_t sync_pattern[sync_size] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
inline constexpr std::size_t header_offset = 12;  // minute, second, frame, mode
inline constexpr std::size_t mode_offset = 15;
inline constexpr std::size_t subheader_offset = 16;  // Mode 2: the subheader, then its copy at 20
inline constexpr std::size_t mode1_data_offset = 16;
inline constexpr std::size_t mode2_data_offset = 24;
inline constexpr std::size_t mode1_edc_offset = 2064;
inline constexpr std::size_t form1_edc_offset = 2072;
inline constexpr std::size_t form2_edc_offset = 2348;
inline constexpr std::size_t p_parity_offset = 2076;
inline constexpr std::size_t p_parity_size = 172;
inline constexpr std::size_t q_parity_offset = 2248;
inline constexpr std::size_t q_parity_size = 104;

inline constexpr std::uint8_t submode_form2 = 0x20;  // subheader byte 2: the sector is Form 2

// Sector 0 of the program area sits at 00:02:00, 150 frames after 00:00:00.
inline constexpr std::uint32_t lead_in_frames = 150;
inline constexpr std::uint32_t frames_per_second = 75;

struct Msf {
  std::uint8_t minute = 0, second = 0, frame = 0;  // plain numbers, not BCD
};

inline std::uint8_t to_bcd(unsigned v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }
// False when a nibble is above 9.
bool from_bcd(std::uint8_t b, unsigned& v);

// The address of a logical block (LBA 0 = 00:02:00). Minutes wrap at 100.
Msf lba_to_msf(std::uint32_t lba);
// The logical block of an address; addresses before 00:02:00 give a negative number.
long msf_to_lba(const Msf& msf);

// The EDC of `count` bytes (the CRC described above, as the number stored at
// the EDC offset, least significant byte first).
std::uint32_t edc(const std::uint8_t* data, std::size_t count);

// Computes the P and Q parity of a raw sector from its bytes 12..2075 and
// stores them at 2076 and 2248: for Mode 1 over the bytes as they are, for
// Mode 2 with bytes 12..15 taken as zero, whatever they hold.
void compute_mode1_ecc(std::uint8_t sector[raw_sector_size]);
void compute_mode2_ecc(std::uint8_t sector[raw_sector_size]);

// Fills a Mode 1 sector: sync, address of `lba`, mode 1, the data, EDC, the
// zero gap and the ECC.
void build_mode1_sector(std::uint8_t sector[raw_sector_size], std::uint32_t lba,
                        const std::uint8_t data[user_data_size]);

// Fills a CD-ROM XA Mode 2 Form 1 sector: sync, address, mode 2, the
// subheader twice, the data, EDC and ECC. The subheader is written as given
// (file, channel, submode, coding); its submode should not have the Form 2 bit.
void build_mode2_form1_sector(std::uint8_t sector[raw_sector_size], std::uint32_t lba,
                              const std::uint8_t subheader[4], const std::uint8_t data[user_data_size]);

// What a raw sector claims to be, from its sync, mode byte and submode.
enum class SectorKind { not_data, mode0, mode1, mode2_form1, mode2_form2, mode2_unknown };
SectorKind sector_kind(const std::uint8_t sector[raw_sector_size]);

// Recomputes the EDC and ECC of a sector whose user data changed, after its
// kind (Mode 1, Mode 2 Form 1; Form 2 gets its EDC). Sync and address stay.
// A failure, and nothing written, for a sector of another kind.
Outcome regenerate_edc_ecc(std::uint8_t sector[raw_sector_size]);

// Checks a raw data sector: the sync, a mode of 1 or 2, for Mode 2 the two
// copies of the subheader agreeing, the EDC and (Mode 1, Form 1) the ECC.
// A Form 2 sector with a zero EDC field is taken as having none. A failure
// names the first check that does not hold ("the EDC does not match").
Outcome check_sector(const std::uint8_t sector[raw_sector_size]);

// The data mode, 1 or 2, that the first 16 bytes of a raw sector give when
// they begin with the sync pattern; 0 otherwise.
int data_mode(const std::uint8_t head[mode_offset + 1]);

// Where the 2048 bytes of user data of a Mode 1 or Form 1 sector begin in a
// sector stored in `sector_size` bytes (2048, 2336, 2352, 2448) whose mode
// byte is `mode` (only looked at for 2352 and 2448). -1 for another size or mode.
int user_data_offset(std::size_t sector_size, int mode);

inline constexpr std::size_t q_size = 12;
enum class SubchannelForm { interleaved, packed };

// The CRC that Q's bytes 10 and 11 hold, of its bytes 0..9, inverted.
std::uint16_t q_crc(const std::uint8_t q[q_size]);
// True when a Q's CRC matches its bytes.
bool q_crc_ok(const std::uint8_t q[q_size]);

// A mode 1 Q of sector `lba`: `control_adr`, the track and index numbers,
// `relative` frames from the track's index 01, and the CRC.
void build_q_position(std::uint8_t q[q_size], std::uint8_t control_adr, unsigned track, unsigned index,
                      std::uint32_t relative, std::uint32_t lba);

// Reads Q out of 96 subchannel bytes of `form`.
void q_of_subchannel(const std::uint8_t subchannel[subchannel_size], SubchannelForm form, std::uint8_t q[q_size]);

// 96 subchannel bytes of `form`: P all 0, Q as given, R to W all 0.
void build_subchannel(std::uint8_t subchannel[subchannel_size], SubchannelForm form, const std::uint8_t q[q_size]);

}  // namespace cd
