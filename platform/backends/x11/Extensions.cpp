// The primary display, the shapes and the compositing manager, through the RandR, Xinerama,
// Shape and XFixes extensions; their xcb libraries are linked into the program, where only the
// few requests made here are kept.
//
// Whether the server has the extensions, and the desktop's resources (its scale), were asked with
// the connection's first requests; the questions about monitors are asked here together, with
// which compositing manager runs, and answered in one round trip. From then on the server tells
// of each change of compositing manager: nothing is asked again.
#include <xcb/bigreq.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <string_view>

#include "SetUpLimit.h"
#include "X11Backend.h"

namespace backend::x11 {
namespace {

bool Present(xcb_connection_t* conn, xcb_extension_t* ext) {
  const xcb_query_extension_reply_t* r = xcb_get_extension_data(conn, ext);
  return r && r->present;
}

}  // namespace

const Area& X11Backend::Monitor() {
  if (!monitor) {
    monitor = PrimaryMonitor();
    SetUpAnswered();  // the last of the set-up's questions
  }
  return *monitor;
}

Size X11Backend::ScreenSize() {
  const Area& m = Monitor();
  return {scale.ToLogical(m.width), scale.ToLogical(m.height)};
}

void X11Backend::AskScale() {
  // The whole of it, up to 256 KiB: a desktop's resources are a few kilobytes.
  resources_cookie =
      xcb_get_property(conn, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1u << 16);
}

// "Xft.dpi:\t192" among the resources' lines; a fraction is rounded, and the scale kept within
// what displays have (Scale::Of): the program's pixels are never made smaller than the server's,
// nor larger than five times them. What is not a number leaves the scale at one.
void X11Backend::ReadScale() {
  auto r = Answer<xcb_get_property_reply_t>(resources_cookie, [&] { AskScale(); });
  if (!r || r->format != 8) return;
  const char* text = static_cast<const char*>(xcb_get_property_value(r.get()));
  std::string_view all(text, static_cast<size_t>(xcb_get_property_value_length(r.get())));
  constexpr std::string_view kName = "Xft.dpi";
  for (size_t at = 0; at < all.size();) {
    size_t end = std::min(all.find('\n', at), all.size());
    std::string_view line = all.substr(at, end - at);
    at = end + 1;
    auto skip_blanks = [&] {
      while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (line.substr(0, kName.size()) != kName) continue;
    line.remove_prefix(kName.size());
    skip_blanks();
    if (line.empty() || line[0] != ':') continue;
    line.remove_prefix(1);
    skip_blanks();
    // Tenths of a dot per inch, up to ten thousand dots.
    long tenths = 0;
    bool digits = false;
    for (; !line.empty() && line[0] >= '0' && line[0] <= '9' && tenths < 100000; digits = true)
      tenths = tenths * 10 + (line[0] - '0'), line.remove_prefix(1);
    tenths *= 10;
    if (line.size() >= 2 && line[0] == '.' && line[1] >= '0' && line[1] <= '9')
      tenths += line[1] - '0';
    int dpi = static_cast<int>((tenths + 5) / 10);
    scale = digits ? Scale::Of(dpi) : Scale{};
  }
}

void X11Backend::PrefetchExtensions() {
  for (xcb_extension_t* ext :
       {&xcb_randr_id, &xcb_xinerama_id, &xcb_shape_id, &xcb_xfixes_id, &xcb_big_requests_id})
    xcb_prefetch_extension_data(conn, ext);
}

void X11Backend::ClearShape(xcb_window_t w, bool bounding) {
  if (!Present(conn, &xcb_shape_id)) return;
  xcb_shape_rectangles(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0,
                       0, 0, nullptr);
  if (bounding)
    xcb_shape_rectangles(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         w, 0, 0, 0, nullptr);
}

Area X11Backend::PrimaryMonitor() {
  // The extensions' answers came before the atoms'.
  for (int i = 0; i < kAtomCount; i++)
    if (!atoms[i])  // a second time after a failure, only those not had
      if (auto r = Answer<xcb_intern_atom_reply_t>(atom_cookies[i], [&] { Intern(i); }))
        atoms[i] = r->atom;
  ReadScale();
  // BIG-REQUESTS, which the pictures and the icon may need, asked now that the server has said
  // it has it, and answered with the monitors.
  xcb_prefetch_maximum_request_length(conn);
  // Told of every change of owner from before the question on, so that none is missed.
  xcb_atom_t selection = atoms[kCompositorSelection];
  if (const xcb_query_extension_reply_t* x = xcb_get_extension_data(conn, &xcb_xfixes_id);
      x && x->present) {
    xfixes_events = x->first_event;
    xcb_discard_reply(conn, xcb_xfixes_query_version(conn, 5, 0).sequence);  // the first request
    xcb_xfixes_select_selection_input(conn, root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  }
  xcb_get_selection_owner_cookie_t owner = xcb_get_selection_owner(conn, selection);
  xcb_get_property_cookie_t check =
      xcb_get_property(conn, 0, root, atoms[k_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 0, 1);

  bool randr = Present(conn, &xcb_randr_id);
  xcb_randr_query_version_cookie_t version = {};
  xcb_randr_get_monitors_cookie_t monitors = {};
  if (randr) {
    version = xcb_randr_query_version(conn, 1, 5);
    monitors = xcb_randr_get_monitors(conn, root, 1);
  }
  // Xinerama's heads belong to the first screen.
  bool xinerama = screen == 0 && Present(conn, &xcb_xinerama_id);
  xcb_xinerama_is_active_cookie_t active = {};
  xcb_xinerama_query_screens_cookie_t heads = {};
  if (xinerama) {
    active = xcb_xinerama_is_active(conn);
    heads = xcb_xinerama_query_screens(conn);
  }

  // The icon is made while the server answers, now that the scale it is made at is known: the
  // work is then off the way to the first picture, and still done before anything is mapped.
  xcb_flush(conn);
  MakeIcon();

  std::optional<Area> found;
  if (randr) {
    auto v = Answer<xcb_randr_query_version_reply_t>(version);
    auto r = Answer<xcb_randr_get_monitors_reply_t>(monitors);
    if (v && r && (v->major_version > 1 || v->minor_version >= 5)) {
      bool primary = false;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& m = *it.data;
        if (m.width && m.height && !primary && (!found || m.primary)) {
          found = Area{m.x, m.y, m.width, m.height};
          primary = m.primary;
        }
      }
    }
  }
  if (xinerama) {
    auto a = Answer<xcb_xinerama_is_active_reply_t>(active);
    auto r = Answer<xcb_xinerama_query_screens_reply_t>(heads);
    if (!found && a && a->state && r &&
        xcb_xinerama_query_screens_screen_info_length(r.get()) > 0) {
      const xcb_xinerama_screen_info_t& head = *xcb_xinerama_query_screens_screen_info(r.get());
      if (head.width && head.height) found = Area{head.x_org, head.y_org, head.width, head.height};
    }
  }
  // Answered before the monitors.
  if (auto r = Answer<xcb_get_selection_owner_reply_t>(owner)) compositor = r->owner;
  AskManagerName(Answer<xcb_get_property_reply_t>(check).get());
  return found.value_or(Area{0, 0, scr->width_in_pixels, scr->height_in_pixels});
}

void X11Backend::AskManagerName(const xcb_get_property_reply_t* check) {
  if (!check || check->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(check) < 4) return;
  xcb_window_t w = *static_cast<const xcb_window_t*>(xcb_get_property_value(check));
  manager_asked =
      xcb_get_property(conn, 0, w, atoms[k_NET_WM_NAME], atoms[kUTF8_STRING], 0, 16).sequence;
}

// A new owner of the selection, or none: its owner gone, or the owner's window or client. Once
// the one the application window counted on ends, the window gets an empty shape, which no
// compositing manager started later shows either. The program's windows take the look that
// suits the new state (FollowCompositor).
bool X11Backend::CompositorChanged(const xcb_generic_event_t* ev) {
  if (xfixes_events < 0 ||
      (ev->response_type & 0x7F) != xfixes_events + XCB_XFIXES_SELECTION_NOTIFY)
    return false;
  auto& n = *reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(ev);
  if (n.selection != atoms[kCompositorSelection]) return true;
  compositor = n.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ? n.owner : 0;
  if (!compositor && app_see_through) {
    app_see_through = false;
    ClearShape(app_window, true);
  }
  FollowCompositor();
  return true;
}

}  // namespace backend::x11
