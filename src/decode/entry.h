// One admitted entry into picture files.
//
// The entry is a bare stream or a pack of streams (n2/pack.h); each stream
// expands to a TIM image (tim/tim.h), a picture or a piece of a screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/run_context.h"
#include "common/workspace.h"
#include "decode/layouts.h"
#include "n2/expanded.h"
#include "picture/picture.h"

// The layout kind from the entry's name and its first two bytes: a bare
// stream whatever its name, else the kind its name selects for a pack.
LayoutKind choose_kind(std::string_view name, const std::uint8_t* entry);
LayoutKind pack_kind(std::string_view name);

// What the walk of an entry learnt about one of its pieces.
struct PieceFacts {
  std::uint8_t flags = 0;    // the TIM flags byte: 2, 9, or a piece that is no picture
  std::int32_t index = not_a_picture;  // the piece index of a picture
  std::int32_t width = 0;    // a picture's size in pixels, as far as it could be read
  std::int32_t height = 0;
  bool damaged = false;      // the piece breaks the limits: the walk ends at it
  const char* why = "";      // how it breaks them
  // The piece as its stream decompressed, for the observer's call only.
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

struct PieceObserver {
  virtual ~PieceObserver() = default;
  virtual void piece(const PieceFacts& facts) = 0;
};

// Decodes the entry of directory record `record`, loaded in entry_buffer
// (ws.entry_size bytes), and hands its pictures to `sink` in order: each
// picture of its own as its piece is decoded, a composite screen after the
// walk. Returns Status::damaged, with the reason in a few words, when a
// piece broke the format's limits (also reported through run; the pictures
// before it are handed on, and so is a screen), Status::failed when the
// sink failed (already reported, no message). `observer`, when given,
// hears of every piece in order, after its picture. `ahead`, when given,
// holds streams of this very entry already expanded (n2/expanded.h).
Outcome decode_entry(Workspace& ws, RunContext& run, int record, std::string_view name, PictureSink& sink,
                     PieceObserver* observer = nullptr, const ExpandedEntry* ahead = nullptr);
