// Acting as a user, a window manager or a task bar would: XTest input, and the client messages
// they send.
#pragma once

#include <vector>

#include "Screen.h"

namespace harness {

// The pointer to x, y on the root.
void MoveTo(Display* dpy, int x, int y);
// Waits until the pointer over a new window of ours, unmanaged, is in that window: a compositor
// may take the pointer everywhere for a while after it comes up. The pointer is put back. Whether
// it was within `ms`.
bool PassesPointer(Display* dpy, int ms);
// A mouse button pressed (`down`) or released where the pointer is.
void Button(Display* dpy, unsigned button, bool down);
// A key pressed or released.
void Key(Display* dpy, KeySym sym, bool down);
// Presses `button` at the centre of `w`, the server held meanwhile so that it cannot move.
void PressAtCentre(Display* dpy, Window w, unsigned button);

// WM_DELETE_WINDOW to `w`, as a window manager sends it.
void SendClose(Display* dpy, Window w);
// A request `type` about `w` to the window manager, as a task bar sends it to the root.
void AskManager(Display* dpy, Window w, const char* type, const std::vector<long>& data);
// The source a task bar's request gives: a pager or task bar.
constexpr long kFromPager = 2;

}  // namespace harness
