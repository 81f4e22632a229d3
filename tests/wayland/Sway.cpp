/*
 * Runs a headless sway as an unprivileged user in a temporary directory, and reads its screen and
 * window tree through command-line tools. Start writes the configuration, launches sway and waits
 * for a report file naming its Wayland and X displays. Env, Screenshot and Msg rely on the
 * directory and socket name kept from that, so Start comes first.
 */
#include "Sway.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace support {
namespace {

// The unprivileged user sway runs as (it refuses root).
constexpr int kNobody = 65534;
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

}  // namespace

Sway::~Sway() {
  sway_ = Child();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string Sway::Start(double scale, int width, int height) {
  if (!Installed("sway") || !Installed("grim")) return "sway or grim is not installed";
  char dir_template[] = "/tmp/pocklewit-sway-XXXXXX";
  if (!mkdtemp(dir_template)) return "cannot make a runtime directory";
  dir_ = dir_template;
  // mkdtemp opens the directory to its owner alone, and sway has to create its sockets and the
  // report there.
  if (chown(dir_.c_str(), kNobody, kNobody) != 0) return "cannot hand sway its directory";
  // A mode of whole device pixels whose logical size is whole too.
  scale_ = scale;
  while (std::fmod(width * scale, 1) != 0) width++;
  while (std::fmod(height * scale, 1) != 0) height++;
  // The default 643 x 487 at scale 1.5 would need 964.5 x 730.5 pixels, so it grows to 644 x 488,
  // a mode of 966 x 732.
  width_ = width, height_ = height;
  std::string report = dir_ + "/displays";
  {
    // The inner scope closes the stream, so the file is complete before sway reads it. The report
    // is moved into place once written, so the poll below never reads half a line.
    std::ofstream conf(dir_ + "/sway.conf");
    conf << "xwayland enable\n"
         << "output HEADLESS-1 mode " << int(width * scale) << "x" << int(height * scale)
         << " scale " << scale << "\n"
         << "exec sh -c 'echo \"$WAYLAND_DISPLAY $DISPLAY\" > " << report << ".new && mv " << report
         << ".new " << report << "'\n";
  }
  chmod((dir_ + "/sway.conf").c_str(), 0644);
  std::vector<std::string> argv = kAsNobody;
  argv.insert(argv.end(), {"sway", "-c", dir_ + "/sway.conf"});
  sway_ = Child(Command{.argv = argv,
                        .env = {{"WLR_BACKENDS", "headless"},
                                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                {"WLR_RENDERER", "pixman"},
                                {"XDG_RUNTIME_DIR", dir_},
                                {"HOME", dir_}},
                        .capture_stderr = true});
  bool up = Eventually(
      [&] {
        // Until the report exists, both reads fail and leave the strings empty.
        std::ifstream in(report);
        in >> socket_ >> display_;
        return !display_.empty() || !sway_.Running();
      },
      20000, 20);
  // The wait also ends when sway exits, hence the second test.
  if (!up || display_.empty()) return "sway did not start: " + sway_.Stderr().substr(0, 600);
  // Its Xwayland belongs to its user: let root's X clients in.
  std::vector<std::string> xhost = kAsNobody;
  xhost.insert(xhost.end(), {"env", "DISPLAY=" + display_, "xhost", "+si:localuser:root"});
  if (!Eventually([&] { return RunTool(xhost, 5000) == 0; }, 10000, 100))
    return "sway's Xwayland let no client in";
  return "";
}

std::map<std::string, std::string> Sway::Env() const {
  return {{"XDG_RUNTIME_DIR", dir_}, {"WAYLAND_DISPLAY", socket_}};
}

std::optional<Picture> Sway::Screenshot() {
  std::string ppm = Output("XDG_RUNTIME_DIR=" + dir_ + " WAYLAND_DISPLAY=" + socket_ +
                           " grim -t ppm - 2>/dev/null");
  int w = 0, h = 0, max = 0, header = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header) != 3 || max != 255)
    return std::nullopt;
  // One whitespace byte follows the 255. For a 966 x 732 picture with the usual three header
  // lines, %n gives 14 and the pixels start at 15.
  size_t at = header + 1;
  if (ppm.size() < at + size_t(w) * h * 3) return std::nullopt;
  Picture p{w, h, {}};
  p.px.reserve(size_t(w) * h);
  for (size_t i = 0; i < size_t(w) * h; i++, at += 3)
    p.px.push_back(std::uint32_t(std::uint8_t(ppm[at])) << 16 |
                   std::uint32_t(std::uint8_t(ppm[at + 1])) << 8 | std::uint8_t(ppm[at + 2]));
  return p;
}

std::string Sway::Msg(const std::string& args) {
  std::string socket;
  // The socket's name carries sway's process id, so it is found by its prefix.
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().filename().string().rfind("sway-ipc.", 0) == 0) socket = e.path();
  return Output("swaymsg -s " + socket + " " + args + " 2>&1");
}

}  // namespace support
