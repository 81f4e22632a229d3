// The stacking order at activation: the application activated, or back on the screen, brings
// our windows up above the desktop's managed windows (the window manager's frames, its panels
// and docks), as on Windows, and never above another program's unmanaged windows (a screen
// locker, a full-screen overlay, the compositor's overlay). They go just above the topmost
// mapped window of the root's that is not override-redirect.
//
// Nothing here waits for the server: the root's children are asked for, then the attributes of
// each from the top down, and each answer is taken in the wait once it has come. Windows come
// and go meanwhile: one gone before its attributes came counts as not there, and a restack
// refused because the window it was to go above has gone or moved is asked again a few times.
#include <xcb/xcbext.h>

#include <cstdlib>

#include "X11Backend.h"

namespace backend::x11 {
namespace {

// How many times one activation asks for the stacking order at most.
constexpr int kStackingTries = 3;

}  // namespace

void X11Backend::Raise() {
  bool any = false;
  for (const Win& win : wins)
    if (win.shown) xcb_map_window(conn, win.w), any = true;
  if (!any) return;
  stacking_tries = 0;
  AskStacking();
}

void X11Backend::AskStacking() {
  // An answer still to come is stale now.
  if (tree_asked) xcb_discard_reply(conn, *tree_asked);
  for (const auto& [w, sequence] : kids_asked) xcb_discard_reply(conn, sequence);
  kids_asked.clear();
  restack_sent.reset();
  tree_asked = xcb_query_tree(conn, root).sequence;
  stacking_tries++;
}

void X11Backend::TakeStacking() {
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (tree_asked) {
    if (!xcb_poll_for_reply(conn, *tree_asked, &reply, &error)) return;
    tree_asked.reset();
    std::free(error);
    Owned<xcb_query_tree_reply_t> tree(static_cast<xcb_query_tree_reply_t*>(reply));
    if (!tree) return;
    // The children run from the bottom of the stack to the top.
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()); i-- > 0;)
      kids_asked.emplace_back(kids[i], xcb_get_window_attributes(conn, kids[i]).sequence);
  }
  while (!kids_asked.empty()) {
    auto [w, sequence] = kids_asked.front();
    if (!xcb_poll_for_reply(conn, sequence, &reply, &error)) return;
    kids_asked.pop_front();
    std::free(error);
    Owned<xcb_get_window_attributes_reply_t> a(
        static_cast<xcb_get_window_attributes_reply_t*>(reply));
    if (a && !a->override_redirect && a->map_state != XCB_MAP_STATE_UNMAPPED) {
      for (const auto& [_, later] : kids_asked) xcb_discard_reply(conn, later);
      kids_asked.clear();
      RestackAbove(w);
    }
  }
}

// The first of ours just above `sibling`, each further one just above the one before.
void X11Backend::RestackAbove(xcb_window_t sibling) {
  for (const Win& win : wins) {
    if (!win.shown) continue;
    std::uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
    unsigned sequence =
        xcb_configure_window(conn, win.w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values)
            .sequence;
    if (!restack_sent) restack_sent = sequence;
    sibling = win.w;
  }
}

bool X11Backend::RestackRefused(const xcb_generic_error_t& e) {
  // Refused for a window of ours: that one is gone, which the error's usual handling tells.
  if (!restack_sent || e.full_sequence != *restack_sent || IdOf(e.resource_id)) return false;
  restack_sent.reset();
  if (stacking_tries < kStackingTries) AskStacking();
  return true;
}

}  // namespace backend::x11
