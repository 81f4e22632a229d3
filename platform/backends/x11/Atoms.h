// The atoms the X11 backend uses, as one list: expanded here for their numbers (k and the atom's
// own name: k_NET_WM_PING) and in Connection.cpp for their names, which it interns at start-up,
// all in one round trip. One more atom follows the list, the compositing manager's selection,
// whose name is made from the screen's number.
#pragma once

// clang-format off
#define X11_ATOMS(A)                                                                              \
  A(WM_PROTOCOLS)                                                                                 \
  A(WM_DELETE_WINDOW)                                                                             \
  A(_NET_WM_PING)                                                                                 \
  A(_NET_WM_NAME)                                                                                 \
  A(_NET_WM_ICON_NAME)                                                                            \
  A(UTF8_STRING)                                                                                  \
  A(_NET_WM_ICON)                                                                                 \
  A(_NET_WM_PID)                                                                                  \
  A(_NET_SUPPORTING_WM_CHECK)                                                                     \
  A(_MOTIF_WM_HINTS)                                                                              \
  A(_NET_WM_WINDOW_TYPE)                                                                          \
  A(_NET_WM_WINDOW_TYPE_NORMAL)                                                                   \
  A(_NET_WM_WINDOW_TYPE_DIALOG)                                                                   \
  A(_NET_WM_WINDOW_TYPE_UTILITY)                                                                  \
  A(_NET_WM_STATE)                                                                                \
  A(_NET_WM_STATE_MODAL)                                                                          \
  A(_NET_WM_STATE_SKIP_TASKBAR)                                                                   \
  A(_NET_WM_STATE_SKIP_PAGER)                                                                     \
  A(_NET_WM_STATE_HIDDEN)                                                                         \
  A(WM_CHANGE_STATE)                                                                              \
  A(_GTK_FRAME_EXTENTS)                                                                           \
  A(_COMPTON_SHADOW)                                                                              \
  A(_NET_WM_WINDOW_OPACITY)
// clang-format on

namespace backend::x11 {

enum Atom : int {
#define X11_ATOM_NUMBER(name) k##name,
  X11_ATOMS(X11_ATOM_NUMBER)
#undef X11_ATOM_NUMBER
  // _NET_WM_CM_S<screen>: owned while a compositing manager runs on the screen.
  kCompositorSelection,
  kAtomCount
};

}  // namespace backend::x11
