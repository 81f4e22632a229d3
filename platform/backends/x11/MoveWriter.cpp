// The move writer: moves kept while the backend holds the socket, written in one call.
#include "MoveWriter.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace backend::x11 {

void MoveWriter::Move(xcb_window_t w, std::uint16_t mask,
                      std::initializer_list<std::uint32_t> values) {
  // xcb tells replies apart by 16-bit sequence numbers: it must see one well within every 65536
  // requests. Asked through xcb, which takes the socket back for it.
  if (++since_reply_ == 16384) {
    since_reply_ = 0;
    xcb_discard_reply(conn_, xcb_get_input_focus(conn_).sequence);
  }
  if (!own_socket_) {
    std::uint64_t sent;
    own_socket_ = xcb_take_socket(conn_, GiveBack, this, 0, &sent);
  }
  if (!own_socket_) {
    xcb_configure_window(conn_, w, mask, std::data(values));
    return;
  }
  // ConfigureWindow: opcode, length in words, window, value mask, values.
  struct {
    std::uint8_t opcode = XCB_CONFIGURE_WINDOW, pad = 0;
    std::uint16_t length;
    std::uint32_t window;
    std::uint16_t mask, pad2 = 0;
  } head = {.length = static_cast<std::uint16_t>(3 + values.size()), .window = w, .mask = mask};
  static_assert(sizeof head == 12);
  size_t at = buffer_.size();
  buffer_.reserve(at + 3 + values.size());  // the whole request or nothing, should memory fail
  buffer_.resize(at + 3);
  std::memcpy(&buffer_[at], &head, sizeof head);
  buffer_.insert(buffer_.end(), values);
  count_++;
}

void MoveWriter::Reserve(size_t windows) {
  // Each moved twice a tick, its place and its size: three words of head, four of values.
  buffer_.reserve(windows * 2 * 7);
}

// Written in one call where the socket takes them all, the rest by xcb, which waits for room.
void MoveWriter::Write() {
  if (!count_) return;
  size_t size = buffer_.size() * 4;
  ssize_t n = send(xcb_get_file_descriptor(conn_), buffer_.data(), size, MSG_NOSIGNAL);
  // A connection that failed is noticed when next read: nothing more to write to it.
  bool failed = n < 0 && errno != EAGAIN && errno != EINTR;
  size_t done = n > 0 ? static_cast<size_t>(n) : 0;
  iovec rest = {reinterpret_cast<std::uint8_t*>(buffer_.data()) + done, size - done};
  // Told of the requests either way, so that it counts them.
  xcb_writev(conn_, &rest, done < size && !failed ? 1 : 0, count_);
  buffer_.clear();
  count_ = 0;
}

// xcb wants the socket back for a request of its own.
void MoveWriter::GiveBack(void* self) {
  auto* writer = static_cast<MoveWriter*>(self);
  writer->Write();
  writer->own_socket_ = false;
}

}  // namespace backend::x11
