// The state that the format carries from picture to picture: the work
// buffers (stale bytes of piece_buffer show through later streams), the
// palette (never cleared during a run) and the size of the latest picture.
// One Workspace per run; the decoding thread alone uses it. A test starts
// from a fresh state with `Workspace ws; allocate_buffers(ws);`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

struct Workspace {
  // The four work buffers, allocated zero-filled, in this order, by allocate_buffers.
  std::uint8_t* canvas = nullptr;            // the picture about to be written
  std::uint8_t* piece_buffer = nullptr;      // one decompressed piece (a TIM image)
  std::uint8_t* entry_buffer = nullptr;      // the archive header, then each entry
  std::uint8_t* directory_buffer = nullptr;  // the 507 directory records

  // Bytes from the start of the canvas that may have been written since it
  // was last cleared; past them it is all zero. An entry's walk clears only
  // these. It starts at the whole canvas, so whatever was put there by hand
  // is cleared too.
  std::size_t canvas_used = canvas_bytes;

  // Bytes of entry_buffer that belong to the entry being decoded. Everything
  // past them is stale and never read as part of the entry.
  std::size_t entry_size = 0;

  // The colour table of the latest 8-bit picture; never cleared during a run.
  Color15 palette[palette_entries] = {};

  std::int32_t image_width = 0;
  std::int32_t image_height = 0;

  // Heap allocation, replaceable so that a test can make it fail, or so
  // that a harness can keep the buffers from run to run; `deallocate`
  // frees what `allocate` gave.
  void* (*allocate)(std::size_t bytes) = zeroed_allocation;
  void (*deallocate)(void* block) = heap_deallocation;

  Workspace() = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace();

  static void* zeroed_allocation(std::size_t bytes);
  static void heap_deallocation(void* block);
};

// Requests canvas, piece_buffer, entry_buffer and directory_buffer, in this
// order and all four before testing any. False when one of them failed; the
// others are then released again.
bool allocate_buffers(Workspace& ws);

// Releases directory_buffer, entry_buffer, piece_buffer and canvas, in this order.
void release_buffers(Workspace& ws);

