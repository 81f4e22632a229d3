// The desktops, one row each: adding one is a row here, and its packages in
// cmake/packages/desktops.txt.
#include <ostream>

#include "Desktop.h"

namespace harness {

namespace {

// Where GNOME Shell 43's overview draws the active workspace on a screen of our size.
constexpr Rect kGnomeOverview{147, 148, 350, 247};

}  // namespace

const std::vector<DesktopKind>& Desktop::Kinds() {
  static const std::vector<DesktopKind> kinds = {
      // The X server alone, and with what the benchmark measures on it: a stacking window
      // manager, and compositing managers with no window manager.
      {.name = "xvfb", .programs = {"Xvfb"}, .tested = false, .benched = true, .close_keys = {}},
      {.name = "openbox",
       .programs = {"Xvfb", "openbox"},
       .manager = {"openbox", "--sm-disable"},
       .tested = false,
       .benched = true},
      {.name = "picom",
       .programs = {"Xvfb", "picom"},
       .panel = {"picom", "--backend", "xrender", "--config", "/dev/null"},
       .tested = false,
       .benched = true,
       .composites = true,
       .shows_root = true,
       .close_keys = {}},
      {.name = "xcompmgr",
       .programs = {"Xvfb", "xcompmgr"},
       .panel = {"xcompmgr"},
       .tested = false,
       .benched = true,
       .composites = true,
       .shows_root = true,
       .close_keys = {}},
      // On a Wayland compositor, XTest keys do not reach the compositor's own bindings: no close
      // key there.
      {.name = "mutter-x11",
       .programs = {"mutter"},
       .manager = {"dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"},
       .benched = true,
       .composites = true},
      {.name = "mutter-wayland",
       .programs = {"mutter"},
       .start = &Desktop::StartMutterWayland,
       .benched = true,
       .close_keys = {},
       .screenshot = nullptr},
      // It offers the layer shell: the program runs natively there too. Its screenshots through
      // its bus, which it opens to us when told to.
      {.name = "kwin-wayland",
       .programs = {"kwin_wayland"},
       .start = &Desktop::StartKwinWayland,
       .backends = kX11 | kWayland,
       .close_keys = {},
       .screenshot = &Desktop::KwinScreenshot,
       .layer_shell = true,
       .takes_scale = true,
       .dims_xwayland = true},
      // KDE Plasma on Wayland: plasmashell a client of kwin_wayland, its panel's task manager
      // listing the program natively (its task bar case only) and through Xwayland.
      {.name = "plasma-wayland",
       .programs = {"kwin_wayland", "plasmashell"},
       .start = &Desktop::StartKwinWayland,
       .panel = {"plasmashell"},
       .has_panel = true,
       .close_keys = {},
       .screenshot = &Desktop::KwinScreenshot,
       .layer_shell = true,
       .dims_xwayland = true},
      {.name = "kwin-x11",
       .programs = {"kwin_x11"},
       .manager = {"dbus-run-session", "--", "kwin_x11", "--replace", "--no-kactivities"},
       .composites = true,
       .binds_keys_late = true},
      // Its X server belongs to its unprivileged user, who lets ours in; it lists its windows,
      // closes them and shows its screen through its own tools (swaymsg, grim).
      // It offers the layer shell: the program runs natively there too.
      {.name = "sway",
       .programs = {"sway", "grim"},
       .start = &Desktop::StartSway,
       .backends = kX11 | kWayland,
       .benched = true,
       .close_keys = {},
       .screenshot = &Desktop::GrimScreenshot,
       .own_list = &Desktop::SwayViews,
       .own_close = &Desktop::SwayKill,
       .layer_shell = true,
       .takes_scale = true},
      {.name = "weston",
       .programs = {"weston"},
       .start = &Desktop::StartWeston,
       .close_keys = {},
       .screenshot = nullptr},
      {.name = "icewm",
       .programs = {"icewm"},
       .manager = {"icewm"},
       .left_monitor = true,
       .has_panel = true},
      {.name = "openbox-tint2",
       .programs = {"openbox", "tint2"},
       .manager = {"openbox", "--sm-disable"},
       .panel = {"tint2"},
       .left_monitor = true,
       .has_panel = true},
      // A compositor that shadows every window, unmanaged ones too, unless asked not to.
      {.name = "openbox-picom-shadow",
       .programs = {"openbox", "picom"},
       .manager = {"openbox", "--sm-disable"},
       .panel = {"picom", "--shadow", "--backend", "xrender"},
       .composites = true,
       .shows_root = true},
      // A tiling manager whose default rules frame every normal window with a titlebar.
      {.name = "awesome",
       .programs = {"awesome"},
       .manager = {"awesome"},
       .has_panel = true,
       .binds_keys_late = true,
       .close_keys = {XK_Super_L, XK_Shift_L, XK_c}},
      // Xfce's and MATE's panels, each with a pager that draws the windows it lists.
      {.name = "xfwm4-xfce4-panel",
       .programs = {"xfwm4", "xfce4-panel"},
       .manager = {"dbus-run-session", "--", "xfwm4", "--compositor=off"},
       .panel = {"dbus-run-session", "--", "xfce4-panel"},
       // Its own layout, or the panel asks which one on its first start.
       .config = {{"/etc/xdg/xfce4/panel/default.xml",
                   "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"}},
       .has_panel = true,
       .pager = Rect{395, 0, 138, 27}},
      // GNOME Shell on X11: mutter with the shell's top bar, overview and dash.
      {.name = "gnome-shell-x11",
       .programs = {"gnome-shell"},
       .manager = {"gnome-shell", "--x11", "--replace", "--sm-disable"},
       .composites = true,
       .has_panel = true,
       .needs_buses = true,
       .overview_over_bus = true,
       .overview = kGnomeOverview},
      {.name = "gnome-shell-wayland",
       .programs = {"gnome-shell", "Xwayland"},
       .start = &Desktop::StartGnomeShellWayland,
       .has_panel = true,
       .close_keys = {},
       .needs_buses = true,
       .overview_over_bus = true,
       .overview = kGnomeOverview,
       .screenshot = &Desktop::ShellScreenshot},
      // KDE Plasma on X11: kwin_x11 and plasmashell, whose panel's task manager lists the
      // windows, on one session bus.
      {.name = "plasma-x11",
       .programs = {"kwin_x11", "plasmashell"},
       .manager = {"kwin_x11", "--replace", "--no-kactivities"},
       .panel = {"plasmashell"},
       .composites = true,
       .has_panel = true,
       .binds_keys_late = true,
       .needs_buses = true},
      // Managers that frame every window they manage, whatever it asks for. twm keeps no list
      // of windows and binds no close key; fvwm3's default configuration runs FvwmPager (and
      // binds no close key either).
      {.name = "twm",
       .programs = {"twm"},
       .manager = {"twm"},
       .names_itself = false,
       .close_keys = {}},
      {.name = "fvwm3",
       .programs = {"fvwm3"},
       .manager = {"fvwm3"},
       .close_keys = {},
       .pager = Rect{528, 70, 110, 80}},
      // Tiling managers: herbstluftwm floats a window of a fixed size in a decoration of its own
      // and keeps it on the monitor, spectrwm tiles it. The application window is minimised
      // there, out of its frame's way and so out of reach of their close keys (Alt+Shift+C,
      // Alt+X); their close requests reach it.
      {.name = "herbstluftwm",
       .programs = {"herbstluftwm"},
       .manager = {"herbstluftwm"},
       .close_keys = {}},
      {.name = "spectrwm", .programs = {"spectrwm"}, .manager = {"spectrwm"}, .close_keys = {}},
      // compiz 0.8 with its settings' defaults: a window manager that composites.
      {.name = "compiz",
       .programs = {"compiz"},
       .manager = {"compiz", "--replace", "ccp"},
       .composites = true},
      // Enlightenment with its standard profile, its shelf along the bottom holding its task
      // list and its pager; its compositor draws the shelf, which tells no work area. It warns in
      // a dialog 5 s after it starts where /proc/acpi is there but acpid's socket is not: a /run
      // of its own holds a socket's name. It keeps its profile and elementary's in its HOME.
      {.name = "enlightenment",
       .programs = {"enlightenment_start", "enlightenment_remote", "eet"},
       .start = &Desktop::StartEnlightenment,
       .manager = {"unshare", "--mount", "sh", "-c",
                   "mount -t tmpfs tmpfs /run && : >/run/acpid.socket && "
                   "E_HOME=\"$XDG_CONFIG_HOME\" HOME=\"$XDG_RUNTIME_DIR\" "
                   "exec enlightenment_start -profile standard"},
       .composites = true,
       .takes_pointer_at_start = true,
       .has_panel = true,
       .close_keys = {XK_Control_L, XK_Alt_L, XK_x},
       .needs_buses = true,
       .work_area = Rect{0, 0, Desktop::kWidth, Desktop::kHeight - 40},
       .pager = Rect{52, Desktop::kHeight - 38, 174, 36},
       .own_close = &Desktop::EnlightenmentClose},
      {.name = "marco-mate-panel",
       .programs = {"marco", "mate-panel"},
       .manager = {"dbus-run-session", "--", "marco", "--replace"},
       .panel = {"dbus-run-session", "--", "mate-panel"},
       .has_panel = true,
       .pager = Rect{556, 463, 87, 24}},
  };
  return kinds;
}

const DesktopKind* Desktop::Kind(const std::string& name) {
  for (const DesktopKind& kind : Kinds())
    if (kind.name == name) return &kind;
  return nullptr;
}

void PrintTo(const DesktopKind* kind, std::ostream* os) { *os << kind->name; }

}  // namespace harness
