// What the cases put around the program, and read back of it outside its window: the root in a
// colour of the tests' own, another program's unmanaged window, the task bar's entries.
#pragma once

#include <vector>

#include "Servers.h"

namespace support {

// A colour nothing of the program's has, for the root, so that any pixel of ours shows.
constexpr unsigned long kRootColour = 0x3c7a5e;

// Paints the root kRootColour, and names a pixmap of it in _XROOTPMAP_ID, from which compositors
// paint the root (xcompmgr grey without one).
void PaintRoot(Session& s);

// Whether a pixel is not the root's colour.
bool NotRoot(unsigned long px);
// Pixels of `area` on the screen, as a user sees them, that differ from the root's colour (or
// that `counts`); those inside `except` (the program's main window) are not looked at.
int OwnPixels(Session& s, Rect area, Rect except, bool (*counts)(unsigned long) = NotRoot);

// Starts the program in `mode` under `wm`, on a root of kRootColour, and finds its one entry in
// the task bar: the managed windows, less those that ask to be left out.
void StartListed(Session& s, const Mode& mode, Window* entry, Wm wm = Wm::kOpenbox);

// An unmanaged window of another program's, of `colour`, at `r`.
Window MapUnmanaged(Session& s, Rect r, unsigned long colour);

}  // namespace support
