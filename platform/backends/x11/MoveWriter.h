// The moves of the program's windows, written to the server's socket by the backend itself.
//
// Through xcb, each request asks poll first whether the socket can take it; written here, a tick's
// two moves are one write. The writer holds the socket between flushes (xcb_take_socket) and
// hands it back, its moves written first, whenever xcb sends a request of its own: xcb calls
// GiveBack then, and counts the moves as requests of its own, so its sequence numbers stay right.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace backend::x11 {

class MoveWriter {
 public:
  explicit MoveWriter(xcb_connection_t* conn) : conn_(conn) {}

  // A ConfigureWindow of `w` with the value mask `mask`, kept for the next Write(); through xcb
  // at once when the socket cannot be had.
  void Move(xcb_window_t w, std::uint16_t mask, std::initializer_list<std::uint32_t> values);
  // Writes the moves kept so far; the socket stays held.
  void Write();
  // Room for a tick's moves of `windows` windows, taken with the windows: a tick then asks for
  // no memory.
  void Reserve(size_t windows);

 private:
  static void GiveBack(void* self);

  xcb_connection_t* conn_;
  // The moves not yet written, as the requests go on the wire, and how many there are. Only
  // while the socket is held are there any.
  std::vector<std::uint32_t> buffer_;
  unsigned count_ = 0;
  bool own_socket_ = false;
  // Moves since one that xcb knows to have a reply.
  unsigned since_reply_ = 0;
};

}  // namespace backend::x11
