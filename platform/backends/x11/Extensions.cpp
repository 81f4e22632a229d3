// The few requests of the RandR, Xinerama and Shape extensions the backend needs, spoken here
// through Xlib's request buffer: linking their client libraries would cost every run memory for
// three requests made once.
#include <algorithm>
#include <optional>

#include "X11Backend.h"
// Xlibint.h after the standard headers, whose min and max it would spoil; the protocol headers
// after it: they redefine Window and Atom as the protocol's 32-bit types.
#include <X11/Xlibint.h>
#include <X11/extensions/panoramiXproto.h>
#include <X11/extensions/randrproto.h>
#include <X11/extensions/shapeproto.h>
#undef min
#undef max

namespace backend::x11 {
namespace {

template <class Request>
Request* NewRequest(Display* dpy, int major, int minor, size_t size) {
  auto* req = static_cast<Request*>(_XGetRequest(dpy, static_cast<CARD8>(major), size));
  reinterpret_cast<CARD8*>(req)[1] = static_cast<CARD8>(minor);
  return req;
}

// The monitor marked primary, else the first, from RandR 1.5.
std::optional<Area> RandrMonitor(Display* dpy, Window root) {
  int major, event, error;
  if (!XQueryExtension(dpy, "RANDR", &major, &event, &error)) return std::nullopt;
  std::optional<Area> found;
  LockDisplay(dpy);
  auto* version =
      NewRequest<xRRQueryVersionReq>(dpy, major, X_RRQueryVersion, sz_xRRQueryVersionReq);
  version->majorVersion = 1;
  version->minorVersion = 5;
  xRRQueryVersionReply v;
  if (_XReply(dpy, reinterpret_cast<xReply*>(&v), 0, xTrue) &&
      (v.majorVersion > 1 || v.minorVersion >= 5)) {
    auto* req = NewRequest<xRRGetMonitorsReq>(dpy, major, X_RRGetMonitors, sz_xRRGetMonitorsReq);
    req->window = static_cast<CARD32>(root);
    req->get_active = xTrue;
    xRRGetMonitorsReply r;
    if (_XReply(dpy, reinterpret_cast<xReply*>(&r), 0, xFalse)) {
      unsigned long left = r.length;  // in 4-byte words
      bool primary = false;
      for (CARD32 i = 0; i < r.nmonitors && left >= sz_xRRMonitorInfo / 4; i++) {
        xRRMonitorInfo m;
        _XRead(dpy, reinterpret_cast<char*>(&m), sz_xRRMonitorInfo);
        left -= sz_xRRMonitorInfo / 4;
        unsigned long outputs = std::min<unsigned long>(m.noutput, left);
        _XEatDataWords(dpy, outputs);
        left -= outputs;
        if (m.width && m.height && !primary && (!found || m.primary)) {
          found = Area{m.x, m.y, m.width, m.height};
          primary = m.primary;
        }
      }
      _XEatDataWords(dpy, left);
    }
  }
  UnlockDisplay(dpy);
  SyncHandle();
  return found;
}

// Xinerama's first head, when Xinerama is active.
std::optional<Area> XineramaHead(Display* dpy) {
  int major, event, error;
  if (!XQueryExtension(dpy, "XINERAMA", &major, &event, &error)) return std::nullopt;
  std::optional<Area> found;
  LockDisplay(dpy);
  NewRequest<xXineramaIsActiveReq>(dpy, major, X_XineramaIsActive, sizeof(xXineramaIsActiveReq));
  xXineramaIsActiveReply active;
  if (_XReply(dpy, reinterpret_cast<xReply*>(&active), 0, xTrue) && active.state) {
    NewRequest<xXineramaQueryScreensReq>(dpy, major, X_XineramaQueryScreens,
                                         sizeof(xXineramaQueryScreensReq));
    xXineramaQueryScreensReply r;
    if (_XReply(dpy, reinterpret_cast<xReply*>(&r), 0, xFalse)) {
      unsigned long left = r.length;
      if (r.number > 0 && left >= 2) {
        xXineramaScreenInfo head;
        _XRead(dpy, reinterpret_cast<char*>(&head), sizeof head);
        left -= 2;
        if (head.width && head.height)
          found = Area{head.x_org, head.y_org, head.width, head.height};
      }
      _XEatDataWords(dpy, left);
    }
  }
  UnlockDisplay(dpy);
  SyncHandle();
  return found;
}

}  // namespace

Area PrimaryMonitor(Display* dpy, int screen) {
  if (auto m = RandrMonitor(dpy, RootWindow(dpy, screen))) return *m;
  if (screen == 0)
    if (auto m = XineramaHead(dpy)) return *m;
  return {0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
}

void ClearShape(Display* dpy, Window w, bool bounding) {
  int major, event, error;
  if (!XQueryExtension(dpy, "SHAPE", &major, &event, &error)) return;
  const CARD8 input = 2, bounding_kind = 0;  // ShapeInput, ShapeBounding
  for (CARD8 kind : {input, bounding_kind}) {
    if (kind == bounding_kind && !bounding) break;
    LockDisplay(dpy);
    auto* req =
        NewRequest<xShapeRectanglesReq>(dpy, major, X_ShapeRectangles, sz_xShapeRectanglesReq);
    req->op = 0;  // set, to no rectangles
    req->destKind = kind;
    req->ordering = 0;
    req->dest = static_cast<CARD32>(w);
    req->xOff = req->yOff = 0;
    UnlockDisplay(dpy);
    SyncHandle();
  }
}

}  // namespace backend::x11
