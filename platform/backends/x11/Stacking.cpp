// The stacking order at activation: the application activated, or back on the screen, brings
// our windows up above the desktop's windows (the window manager's frames and its own windows,
// panels and docks, managed windows), as on Windows, and never above another program's
// unmanaged windows (a screen locker, a full-screen overlay, the compositor's overlay). They go
// just above the topmost mapped child of the root that is either managed (not
// override-redirect) or the window manager's own: some managers (icewm) make their frames
// override-redirect. A window is the manager's when its client made it, which the client part
// of its id tells, as it tells that of the manager's check window (_NET_SUPPORTING_WM_CHECK).
//
// Nothing here waits for the server: the check window and the root's children are asked for,
// then the attributes of each child from the top down, and each answer is taken in the wait
// once it has come. Windows come and go meanwhile: one gone before its attributes came counts
// as not there, and a restack refused because the window it was to go above has gone or moved
// is asked again a few times.
#include <xcb/xcbext.h>

#include <cstdlib>

#include "X11Backend.h"

namespace backend::x11 {
namespace {

// How many times one activation asks for the stacking order at most.
constexpr int kStackingTries = 3;

// Asks for the window that `w`'s `property` names.
unsigned AskWindow(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t property) {
  return xcb_get_property(conn, 0, w, property, XCB_ATOM_WINDOW, 0, 1).sequence;
}

// The window a property's reply names, 0 if none.
xcb_window_t WindowIn(void* reply) {
  Owned<xcb_get_property_reply_t> r(static_cast<xcb_get_property_reply_t*>(reply));
  if (!r || r->type != XCB_ATOM_WINDOW || r->format != 32 ||
      xcb_get_property_value_length(r.get()) < 4)
    return 0;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
}

}  // namespace

void X11Backend::Raise() {
  minimised = false;
  bool any = false;
  for (const Win& win : wins)
    if (win.shown) xcb_map_window(conn, win.w), any = true;
  if (!any) return;
  stacking_tries = 0;
  AskStacking();
}

void X11Backend::AskStacking() {
  // Answers still to come are stale now.
  for (auto* asked : {&wm_asked, &tree_asked, &wm_confirm_asked})
    if (*asked) xcb_discard_reply(conn, **asked), asked->reset();
  for (const auto& [w, sequence] : kids_asked) xcb_discard_reply(conn, sequence);
  kids_asked.clear();
  restack_sent.reset();
  wm_asked = AskWindow(conn, root, atoms[k_NET_SUPPORTING_WM_CHECK]);
  tree_asked = xcb_query_tree(conn, root).sequence;
  stacking_tries++;
}

bool X11Backend::Came(unsigned sequence, void** reply) {
  xcb_generic_error_t* error = nullptr;
  if (!xcb_poll_for_reply(conn, sequence, reply, &error)) return false;
  std::free(error);
  return true;
}

void X11Backend::TakeStacking() {
  void* reply = nullptr;
  if (wm_asked) {
    if (!Came(*wm_asked, &reply)) return;
    wm_asked.reset();
    wm_check = WindowIn(reply);
  }
  if (tree_asked) {
    if (!Came(*tree_asked, &reply)) return;
    tree_asked.reset();
    Owned<xcb_query_tree_reply_t> tree(static_cast<xcb_query_tree_reply_t*>(reply));
    if (!tree) return;
    // A manager that has gone leaves its check window's id on the root: its own says it runs.
    wm_client.reset();
    if (wm_check) wm_confirm_asked = AskWindow(conn, wm_check, atoms[k_NET_SUPPORTING_WM_CHECK]);
    // The children run from the bottom of the stack to the top.
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()); i-- > 0;)
      kids_asked.emplace_back(kids[i], xcb_get_window_attributes(conn, kids[i]).sequence);
  }
  const std::uint32_t client_bits = ~xcb_get_setup(conn)->resource_id_mask;
  if (wm_confirm_asked) {
    if (!Came(*wm_confirm_asked, &reply)) return;
    wm_confirm_asked.reset();
    if (WindowIn(reply) == wm_check) wm_client = wm_check & client_bits;
  }
  while (!kids_asked.empty()) {
    auto [w, sequence] = kids_asked.front();
    if (!Came(sequence, &reply)) return;
    kids_asked.pop_front();
    Owned<xcb_get_window_attributes_reply_t> a(
        static_cast<xcb_get_window_attributes_reply_t*>(reply));
    if (!a || a->map_state == XCB_MAP_STATE_UNMAPPED) continue;
    if (!a->override_redirect || (w & client_bits) == wm_client) {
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
