// The hash that tells whether a file's bytes changed since they were
// written: 64 bits over the bytes, shown as 16 lowercase hexadecimal digits.
//
// It is not the content hash of a picture (pack/piece_content.h), which
// survives an editor rewriting a file; it only lets the packer pass over a
// file nobody touched without decoding it, so it must be fast: four lanes
// take 8 bytes each a step (multiply, rotate), the tail a byte at a time,
// and the lanes and the length are mixed at the end. Not for security.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::uint64_t file_hash(const std::uint8_t* bytes, std::size_t count);

// file_hash as 16 hexadecimal digits.
std::string file_hash_text(const std::uint8_t* bytes, std::size_t count);
