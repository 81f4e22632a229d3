// The window manager's frame of the application window, kept out of sight. The window asks for
// no decorations and is 1 x 1, and most managers frame it with nothing. Some frame every window
// whatever it asks: twm with its title, fvwm3 with its title (and its pager draws a thumbnail),
// awesome with its titlebar; herbstluftwm floats a window of a fixed size in a decoration and
// keeps it inside the monitor; spectrwm tiles it to the whole workspace. So once the window is
// mapped, and whenever the manager places or sizes it, its frame (the root's child that holds it)
// is asked for. Where that shows on the screen as more than the window's one pixel:
// - a manager that placed the window as it asked, framed, is asked to move it so that the frame
//   lies past the root's top-left corner, out of every monitor (twm, fvwm3 and awesome do);
// - a manager that tiles it (it sized the window), or that moved the frame but kept it in sight,
//   is asked to minimise it, both ways a manager may take that: ICCCM's WM_CHANGE_STATE
//   (herbstluftwm) and EWMH's hidden state (spectrwm). The program's windows stay.
// Its task-bar entry and its close stay wherever the manager offers them.
//
// As with the stacking order, nothing here waits for the server: each answer is taken in the
// wait.
#include <algorithm>

#include "X11Backend.h"

namespace backend::x11 {

void X11Backend::AskFrame() {
  if (frame_ask) xcb_discard_reply(conn, frame_ask->sequence);
  frame_ask = FrameAsk{xcb_query_tree(conn, app_window).sequence, app_window, false};
}

void X11Backend::Configured(const xcb_configure_notify_event_t& e) {
  if (e.window != app_window) return;
  // The manager's own notices (sent events) may give any size; the server's give the real one.
  if (!(e.response_type & 0x80)) app_sized = e.width != 1 || e.height != 1;
  AskFrame();
}

void X11Backend::TakeFrame() {
  void* reply = nullptr;
  while (frame_ask && Came(frame_ask->sequence, &reply)) {
    FrameAsk asked = *frame_ask;
    frame_ask.reset();
    if (asked.geometry) {
      Owned<xcb_get_geometry_reply_t> frame(static_cast<xcb_get_geometry_reply_t*>(reply));
      if (frame) KeepOutOfSight(*frame);
      return;
    }
    Owned<xcb_query_tree_reply_t> tree(static_cast<xcb_query_tree_reply_t*>(reply));
    if (!tree) return;
    if (tree->parent != root)
      frame_ask = FrameAsk{xcb_query_tree(conn, tree->parent).sequence, tree->parent, false};
    else if (asked.window != app_window)  // not framed at all: its empty shape shows nothing
      frame_ask = FrameAsk{xcb_get_geometry(conn, asked.window).sequence, asked.window, true};
  }
}

void X11Backend::KeepOutOfSight(const xcb_get_geometry_reply_t& frame) {
  int width = frame.width + 2 * frame.border_width;
  int height = frame.height + 2 * frame.border_width;
  bool seen = width * height > 1 && frame.x < scr->width_in_pixels &&
              frame.y < scr->height_in_pixels && frame.x + width > 0 && frame.y + height > 0;
  if (!seen) return;
  constexpr std::uint32_t kAdd = 1, kFromApplication = 1, kIconicState = 3;
  if (frame_step == FrameStep::kNone && !app_sized) {
    // Whether the manager puts the frame's corner there or the window's, the frame ends a
    // screen's width and height before the root begins: a pager that draws the windows around
    // the screen too (FvwmPager) has no room for it.
    std::int32_t at[] = {-width - scr->width_in_pixels, -height - scr->height_in_pixels};
    xcb_configure_window(conn, app_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    frame_step = FrameStep::kMoved;
    frame_before_move = {frame.x, frame.y};
    return;
  }
  // Where the frame has not moved yet, the manager has not had the move (fvwm3 tells of the
  // place it framed the window at again before).
  if (frame_step == FrameStep::kMoved && !app_sized && frame.x == frame_before_move.first &&
      frame.y == frame_before_move.second)
    return;
  frame_step = FrameStep::kMinimised;
  unmap_asked = true;
  AskManager(atoms[kWM_CHANGE_STATE], {kIconicState});
  AskManager(atoms[k_NET_WM_STATE], {kAdd, atoms[k_NET_WM_STATE_HIDDEN], 0, kFromApplication});
}

void X11Backend::AskManager(xcb_atom_t type, std::initializer_list<std::uint32_t> data) {
  xcb_client_message_event_t m = {};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = app_window;
  m.type = type;
  std::copy(data.begin(), data.end(), m.data.data32);
  xcb_send_event(conn, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&m));
}

}  // namespace backend::x11
