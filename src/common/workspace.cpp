/*
 * Obtains and gives back a run's four work buffers through the Workspace's replaceable function
 * pointers, with zero-filling calloc and free as the defaults.
 */
#include "common/workspace.h"

#include <cstdlib>

void* Workspace::zeroed_allocation(std::size_t bytes) { return std::calloc(bytes, 1); }
void Workspace::heap_deallocation(void* block) { std::free(block); }

Workspace::~Workspace() { release_buffers(*this); }

bool allocate_buffers(Workspace& ws) {
  ws.canvas = static_cast<std::uint8_t*>(ws.allocate(canvas_bytes));
  ws.piece_buffer = static_cast<std::uint8_t*>(ws.allocate(piece_buffer_bytes));
  ws.entry_buffer = static_cast<std::uint8_t*>(ws.allocate(entry_buffer_bytes));
  ws.directory_buffer = static_cast<std::uint8_t*>(ws.allocate(directory_buffer_bytes));
  if (ws.canvas && ws.piece_buffer && ws.entry_buffer && ws.directory_buffer) return true;
  // Some pointers may be null here, so a replacement `deallocate` has to accept null as free does.
  release_buffers(ws);
  return false;
}

void release_buffers(Workspace& ws) {
  ws.deallocate(ws.directory_buffer);
  ws.deallocate(ws.entry_buffer);
  ws.deallocate(ws.piece_buffer);
  ws.deallocate(ws.canvas);
  // Lets the destructor run after an earlier release without freeing a buffer twice.
  ws.directory_buffer = ws.entry_buffer = ws.piece_buffer = ws.canvas = nullptr;
}

