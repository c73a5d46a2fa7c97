// The decoded content of one piece, as `bndtool unpack` writes it out and
// `bndtool pack` reads it back, and the hash that tells an edited piece from
// an untouched one.
//
// The hash is 64-bit FNV-1a over what the piece shows, never over the bytes
// of its file (an editor may rewrite a file without changing a pixel):
//   16-bit   'D', width and height (32 bits each), the colour words
//   8-bit    'I', width and height, the indexes, the colour count (32 bits),
//            the colour table's words
//   other    'R', the piece's bytes as they decompress
// all little-endian, written as 16 lowercase hexadecimal digits. The
// rgb-hash is the same with bit 15 (STP) of every colour word cleared.
//
// Picture files are told apart by their first bytes: PNG (read by png/png_read.h),
// BMP ("BM", read by bmp/bmp_read.h), TIM (0x10 0 0 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"
#include "common/types.h"

enum class ContentKind { direct, indexed };

// The hash over the colour words as they are, or the rgb-hash (STP cleared).
enum class ContentHash { with_stp, rgb };

struct PictureContent {
  ContentKind kind = ContentKind::direct;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Color15> words;     // direct: one colour word a pixel, rows top to bottom
  std::vector<std::uint8_t> indexes;  // indexed: one index a pixel
  std::vector<Color15> palette;   // indexed: the entries the file holds
  // The file told the STP bits (RGBA, or a tRNS chunk; a TIM). Without
  // alpha every STP bit is clear and black is 0x0000.
  bool alpha = false;

  // The hash this picture can be told by: without alpha it knows no STP bits.
  ContentHash telling_hash() const { return alpha ? ContentHash::with_stp : ContentHash::rgb; }
};

struct ContentHashes {
  std::string with_stp, rgb;
};
ContentHashes hash_direct_both(std::int32_t width, std::int32_t height, const Color15* words);
ContentHashes hash_indexed_both(std::int32_t width, std::int32_t height, const std::uint8_t* indexes,
                                const Color15* colours, std::uint32_t count);
std::string hash_direct(std::int32_t width, std::int32_t height, const Color15* words, ContentHash which);
std::string hash_indexed(std::int32_t width, std::int32_t height, const std::uint8_t* indexes, const Color15* colours,
                         std::uint32_t count, ContentHash which);
std::string hash_bytes(const std::uint8_t* bytes, std::size_t count);

// The picture in a PNG, BMP or TIM file. Failed with a short reason when it
// is none of them, is damaged, or has more pixels than a piece can hold.
Outcome read_picture_file(const std::vector<std::uint8_t>& file, PictureContent& picture);
