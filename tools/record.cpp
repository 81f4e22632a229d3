// pocklewit-record PROGRAM OUT.gif
// pocklewit-record --screenshots PROGRAM DIR
// pocklewit-record --scales PROGRAM DIR
//
// Plays one scripted game of PROGRAM on an X server of its own and writes what a person would
// have seen as an animated GIF: a few seconds of the bouncing button with a pointer chasing it,
// the press (the pressed face), the release and the end a second later; then the about card
// (PROGRAM -c) and the click that ends it. While the button moves, a frame is taken at each of
// its moves, and each frame lasts until the next one, so the GIF plays at the real speed.
//
// With --screenshots it plays the same game on a 640 x 360 screen (16:9, as software centres
// show them) and writes two of its frames as PNG into DIR: pocklewit-bouncing.png, the button on
// its way with the pointer chasing it, and pocklewit-about.png, the about card.
//
// With --scales it writes the button and the about card as the program shows them on a desktop
// at 100, 125, 150, 175 and 200 % (Xft.dpi 96 to 192 in the server's resources), each window
// read back whole, into DIR as button-<percent>.png and card-<percent>.png.
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <poll.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Process.h"
#include "Screen.h"
#include "XServer.h"

namespace {

using namespace harness;

// The recording's screen: the GIF's size, or the screenshots'.
struct {
  int width = 480, height = 360;
} screen;
constexpr std::uint32_t kDesktop = 0x3a6ea5;  // a plain desktop blue

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "pocklewit-record: %s\n", why.c_str());
  std::exit(1);
}

double Ms(Clock::time_point t, Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(t - since).count();
}

struct Frame {
  std::vector<std::uint32_t> px;  // 0xRRGGBB, row by row
  double at_ms;                   // when it was taken, from the start of the recording
};

// A small arrow pointer, drawn into the frames where the (invisible under Xvfb) pointer is.
const char* const kArrow[] = {"X",           "XX",      "X.X",      "X..X",      "X...X",
                              "X....X",      "X.....X", "X......X", "X.......X", "X........X",
                              "X.....XXXXX", "X..X..X", "X.X X..X", "XX  X..X",  "X    X..X",
                              "     X..X",   "      XX"};

class Recorder {
 public:
  explicit Recorder(std::string program) : program_(std::move(program)) {}

  ~Recorder() {
    if (dpy_) XCloseDisplay(dpy_);
  }

  void StartServer() {
    display_ = StartXvfb(
        xvfb_, std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24", true);
    if (display_.empty()) Fail("Xvfb did not start (is the xvfb package installed?)");
    dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) Fail("cannot open the display " + display_);
    IgnoreXErrors();  // about windows of a program that has ended meanwhile
    root_ = DefaultRootWindow(dpy_);
    XSetWindowBackground(dpy_, root_, kDesktop);
    XClearWindow(dpy_, root_);
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XSync(dpy_, False);
    start_ = Clock::now();
  }

  // The bouncing button: chased from the second second on, pressed once caught (after three
  // seconds), held a little, released; the program should end a second later with code 0.
  void PlayButton() {
    Child program(Command{.argv = {program_}, .display = display_});
    Window w = Mapped(program, 50, 50);
    XSelectInput(dpy_, w, StructureNotifyMask);
    XSync(dpy_, False);
    pointer_x_ = screen.width / 2, pointer_y_ = screen.height - 40;
    Movepointer();
    Sleep(60);  // the first picture
    Take();
    auto begun = Clock::now();
    for (int left = Place(w).x;;) {
      if (!NextMove(w, program, left)) Fail("the button stopped moving before it was caught");
      double t = Ms(Clock::now(), begun);
      Rect r = Place(w);
      int cx = r.x + 25, cy = r.y + 25;
      if (t > 1000) {
        // Up to 24 pixels a tick towards the button's centre: it moves 14.
        double dx = cx - pointer_x_, dy = cy - pointer_y_, d = std::hypot(dx, dy);
        double step = std::min(d, 24.0);
        if (d > 0)
          pointer_x_ += int(std::lround(dx / d * step)),
              pointer_y_ += int(std::lround(dy / d * step));
        Movepointer();
      }
      Take();
      if (t > 1250 && !bouncing_shot_) bouncing_shot_ = frames_.size() - 1;
      bool near = std::abs(pointer_x_ - cx) < 14 && std::abs(pointer_y_ - cy) < 14;
      if ((t > 3000 && near && Inside(r)) || t > 8000) break;
    }
    // The press, at the centre, with the server held so that the button cannot move from under
    // the pointer meanwhile.
    XGrabServer(dpy_);
    Rect r = Place(w);
    pointer_x_ = r.x + 25, pointer_y_ = r.y + 25;
    XTestFakeMotionEvent(dpy_, 0, pointer_x_, pointer_y_, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XUngrabServer(dpy_);
    XSync(dpy_, False);
    TakeChange();
    Sleep(700);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
    TakeChange();
    auto code = program.WaitExit(3000);
    if (!code) Fail("the program did not end after the release");
    if (*code != 0) Fail("the program ended with exit code " + std::to_string(*code));
    XSync(dpy_, False);
    TakeChange();
    Sleep(1200);
  }

  // The about card: the pointer glides onto it, a click, and the program ends at once.
  void PlayCard() {
    Child program(Command{.argv = {program_, "-c"}, .display = display_});
    Window w = Mapped(program, 250, 200);
    Sleep(100);
    Take();
    Rect r = Place(w);
    int x0 = pointer_x_, y0 = pointer_y_, x1 = r.x + 180, y1 = r.y + 120;
    Sleep(600);
    for (int i = 1; i <= 16; i++) {
      pointer_x_ = x0 + (x1 - x0) * i / 16, pointer_y_ = y0 + (y1 - y0) * i / 16;
      Movepointer();
      Sleep(50);
      Take();
    }
    Sleep(800);
    Take();
    card_shot_ = frames_.size() - 1;
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
    auto code = program.WaitExit(3000);
    if (!code) Fail("the card did not end at a click");
    if (*code != 0) Fail("the card ended with exit code " + std::to_string(*code));
    XSync(dpy_, False);
    TakeChange();
    Sleep(1500);
    Take();  // the last frame's length
  }

  // The desktop's scale, as Xft.dpi in the server's resources (what xrdb sets), for the programs
  // started from now on.
  void SetDpi(int dpi) {
    std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(dpy_, root_, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(dpy_, False);
  }

  // What the program started with `args` shows in its window of that size, once mapped.
  Picture Shown(const std::vector<std::string>& args, int width, int height) {
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    Child program(Command{.argv = argv, .display = display_});
    auto shown = Read(dpy_, Mapped(program, width, height), {0, 0, width, height});
    if (!shown) Fail("cannot read the program's window");
    return *shown;
  }

  const std::vector<Frame>& frames() const { return frames_; }
  const Frame& bouncing_shot() const { return frames_[bouncing_shot_]; }
  const Frame& card_shot() const { return frames_[card_shot_]; }

 private:
  // The program's top-level window of that size, once mapped.
  Window Mapped(Child& program, int width, int height) {
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type != MapNotify) continue;
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy_, e.xmap.window, &a) && a.width == width && a.height == height)
          return e.xmap.window;
      }
      if (program.Poll()) Fail("the program ended before it showed its window");
      Sleep(2);
    }
    Fail("the program showed no " + std::to_string(width) + " x " + std::to_string(height) +
         " window");
  }

  // Waits for the window's next move (a tick); false if none comes within a second.
  bool NextMove(Window w, Child& program, int& left) {
    auto until = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < until) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == ConfigureNotify && e.xconfigure.window == w && e.xconfigure.x != left) {
          left = e.xconfigure.x;
          return true;
        }
      }
      if (program.Poll()) return false;
      pollfd p = {ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, 5);
    }
    return false;
  }

  Rect Place(Window w) { return harness::Place(dpy_, w); }

  static bool Inside(const Rect& r) {
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= screen.width && r.y + r.height <= screen.height;
  }

  void Movepointer() {
    XTestFakeMotionEvent(dpy_, 0, pointer_x_, pointer_y_, CurrentTime);
    XSync(dpy_, False);
  }

  // The screen once it shows something new, the pointer aside (the program's answer to an input,
  // or its window gone after its end), looked at every few milliseconds for up to a second.
  void TakeChange() {
    auto until = Clock::now() + std::chrono::seconds(1);
    for (std::vector<std::uint32_t> before = screen_;; frames_.pop_back()) {
      Take();
      if (screen_ != before || Clock::now() >= until) return;
      Sleep(3);
    }
  }

  // The whole screen as it is now, with the pointer drawn in.
  void Take() {
    XGrabServer(dpy_);
    auto shot = Read(dpy_, root_, {0, 0, screen.width, screen.height});
    XUngrabServer(dpy_);
    XFlush(dpy_);  // or the server stays held until our next request
    if (!shot) Fail("cannot read the screen");
    Frame f{std::move(shot->px), Ms(Clock::now(), start_)};
    screen_ = f.px;
    for (int y = 0; y < int(std::size(kArrow)); y++)
      for (int x = 0; kArrow[y][x]; x++) {
        int sx = pointer_x_ + x, sy = pointer_y_ + y;
        if (kArrow[y][x] == ' ' || sx >= screen.width || sy >= screen.height) continue;
        f.px[sy * screen.width + sx] = kArrow[y][x] == 'X' ? 0x000000 : 0xffffff;
      }
    frames_.push_back(std::move(f));
  }

  std::string program_, display_;
  Child xvfb_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  Clock::time_point start_;
  int pointer_x_ = 0, pointer_y_ = 0;
  std::vector<Frame> frames_;
  size_t bouncing_shot_ = 0, card_shot_ = 0;  // the frames the screenshots are
  std::vector<std::uint32_t> screen_;         // the last one taken, without the pointer
};

// Writes the frames as a looping GIF with giflib: each frame only the rectangle that changed
// since the one before, with a colour table of its own (exact where it has 256 colours or fewer),
// shown until the next frame was taken. Frames that change nothing lengthen the one before.
void WriteGif(const std::vector<Frame>& frames, const char* path) {
  int error = 0, fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  GifFileType* gif = fd < 0 ? nullptr : EGifOpenFileHandle(fd, &error);
  if (!gif) Fail(std::string("cannot write ") + path + ": " + GifErrorString(error));
  auto check = [&](int ok, const char* what) {
    if (ok != GIF_OK)
      Fail(std::string("cannot write ") + path + " (" + what + "): " + GifErrorString(gif->Error));
  };
  EGifSetGifVersion(gif, true);
  check(EGifPutScreenDesc(gif, screen.width, screen.height, 8, 0, nullptr), "screen");
  // Loop forever.
  check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "loop");
  check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "loop");
  const unsigned char loop[] = {1, 0, 0};
  check(EGifPutExtensionBlock(gif, 3, loop), "loop");
  check(EGifPutExtensionTrailer(gif), "loop");

  // Which frames to write: the first, then each that differs from the last one written.
  std::vector<size_t> kept;
  for (size_t i = 0; i + 1 < frames.size(); i++)
    if (kept.empty() || frames[i].px != frames[kept.back()].px) kept.push_back(i);
  const std::vector<std::uint32_t>* shown = nullptr;
  for (size_t k = 0; k < kept.size(); k++) {
    const Frame& f = frames[kept[k]];
    double end = k + 1 < kept.size() ? frames[kept[k + 1]].at_ms : frames.back().at_ms;
    // Delays in hundredths, rounded on the running total so that they add up to real time.
    int delay = int(std::lround(end / 10) - std::lround(f.at_ms / 10));
    int x0 = 0, y0 = 0, x1 = screen.width, y1 = screen.height;
    if (shown) {
      x0 = screen.width, y0 = screen.height, x1 = y1 = 0;
      for (int y = 0; y < screen.height; y++)
        for (int x = 0; x < screen.width; x++)
          if (f.px[y * screen.width + x] != (*shown)[y * screen.width + x])
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1),
            y1 = std::max(y1, y + 1);
    }
    int w = x1 - x0, h = y1 - y0;
    std::vector<GifByteType> index(size_t(w) * h);
    // The colour table: every colour where there are 256 or fewer, else the 256 commonest,
    // each other colour drawn as the nearest of them.
    std::unordered_map<std::uint32_t, int> count;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) count[f.px[y * screen.width + x]]++;
    std::vector<std::pair<int, std::uint32_t>> common;
    for (auto [rgb, n] : count) common.push_back({-n, rgb});
    std::sort(common.begin(), common.end());
    if (common.size() > 256) common.resize(256);
    int bits = 1;
    while ((size_t(1) << bits) < common.size()) bits++;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    if (!map) Fail("out of memory");
    auto channel = [](std::uint32_t rgb, int shift) { return int(rgb >> shift & 0xff); };
    for (size_t i = 0; i < common.size(); i++) {
      std::uint32_t rgb = common[i].second;
      map->Colors[i] = {GifByteType(channel(rgb, 16)), GifByteType(channel(rgb, 8)),
                        GifByteType(channel(rgb, 0))};
    }
    std::unordered_map<std::uint32_t, int> slot;
    for (auto [rgb, n] : count) {
      int best = 0, best_d = 1 << 30;
      for (size_t i = 0; i < common.size() && best_d; i++) {
        int d = 0;
        for (int shift : {16, 8, 0}) {
          int c = channel(rgb, shift) - channel(common[i].second, shift);
          d += c * c;
        }
        if (d < best_d) best = int(i), best_d = d;
      }
      slot[rgb] = best;
    }
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        index[size_t(y - y0) * w + x - x0] = GifByteType(slot[f.px[y * screen.width + x]]);
    GraphicsControlBlock gcb = {DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext), "timing");
    check(EGifPutImageDesc(gif, x0, y0, w, h, false, map), "frame");
    for (int y = 0; y < h; y++) check(EGifPutLine(gif, &index[size_t(y) * w], w), "frame");
    GifFreeMapObject(map);
    shown = &f.px;
  }
  if (EGifCloseFile(gif, &error) != GIF_OK)
    Fail(std::string("cannot write ") + path + ": " + GifErrorString(error));
  std::printf("Wrote %s: %zu frames, %.1f s, %d x %d.\n", path, kept.size(),
              frames.back().at_ms / 1000, screen.width, screen.height);
}

// Writes a picture as an 8-bit RGB PNG, with no time or text in it.
void WritePng(const Picture& p, const std::string& path) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < p.height; y++) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < p.width; x++)
      for (int shift : {16, 8, 0}) raw.push_back(p.px[y * p.width + x] >> shift & 0xff);
  }
  uLongf size = compressBound(raw.size());
  std::vector<unsigned char> packed(size);
  if (compress2(packed.data(), &size, raw.data(), raw.size(), 9) != Z_OK) Fail("out of memory");
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const char* kind, const std::string& data) {
    std::string body = kind + data;
    png += be32(std::uint32_t(data.size())) + body +
           be32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  chunk("IHDR", be32(p.width) + be32(p.height) + std::string{8, 2, 0, 0, 0});
  chunk("IDAT", std::string(packed.begin(), packed.end()));
  chunk("IEND", "");
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(png.data(), 1, png.size(), out) != png.size() || std::fclose(out) != 0)
    Fail("cannot write " + path);
  std::printf("Wrote %s: %d x %d.\n", path.c_str(), p.width, p.height);
}

// The button and the card at each desktop scale, on a screen large enough for the largest.
void WriteScales(const char* program, const std::string& dir) {
  screen = {1280, 1024};
  Recorder rec(program);
  rec.StartServer();
  const std::pair<int, int> scales[] = {{96, 100}, {120, 125}, {144, 150}, {168, 175}, {192, 200}};
  for (auto [dpi, percent] : scales) {
    rec.SetDpi(dpi);
    // Sizes in device pixels, rounded as the program rounds them.
    auto device = [dpi = dpi](int logical) { return (logical * dpi * 2 + 96) / 192; };
    std::string at = std::to_string(percent);
    WritePng(rec.Shown({"-c"}, device(250), device(200)), dir + "/card-" + at + ".png");
    WritePng(rec.Shown({}, device(50), device(50)), dir + "/button-" + at + ".png");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool shots = argc == 4 && std::strcmp(argv[1], "--screenshots") == 0;
  bool scales = argc == 4 && std::strcmp(argv[1], "--scales") == 0;
  if (argc != 3 && !shots && !scales) {
    std::fprintf(stderr,
                 "usage: pocklewit-record PROGRAM OUT.gif\n"
                 "       pocklewit-record --screenshots PROGRAM DIR\n"
                 "       pocklewit-record --scales PROGRAM DIR\n");
    return 2;
  }
  if (scales) return WriteScales(argv[2], argv[3]), 0;
  if (shots) screen = {640, 360};
  Recorder rec(argv[shots ? 2 : 1]);
  rec.StartServer();
  rec.PlayButton();
  rec.PlayCard();
  if (!shots) return WriteGif(rec.frames(), argv[2]), 0;
  auto shot = [](const Frame& f) { return Picture{screen.width, screen.height, f.px}; };
  WritePng(shot(rec.bouncing_shot()), std::string(argv[3]) + "/pocklewit-bouncing.png");
  WritePng(shot(rec.card_shot()), std::string(argv[3]) + "/pocklewit-about.png");
}
