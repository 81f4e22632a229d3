#include "DelayLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

namespace support {
namespace {

// A unix socket at `path`, listening or connected; -1 if it cannot be had.
int UnixSocket(const std::string& path, bool listen_on) {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  auto* a = reinterpret_cast<sockaddr*>(&addr);
  bool ok = listen_on ? bind(fd, a, sizeof addr) == 0 && listen(fd, 8) == 0
                      : connect(fd, a, sizeof addr) == 0;
  if (!ok) close(fd), fd = -1;
  return fd;
}

// The abstract socket name of display `n`, bound and not listening; -1 if another has it.
int AbstractName(int n) {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  int len = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "/tmp/.X11-unix/X%d", n);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  auto size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(len));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0) close(fd), fd = -1;
  return fd;
}

std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
std::uint16_t Half(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, &b[at], 2);
  return v;
}

}  // namespace

// One way of one connection: what was read from `from`, held until it is due for `to`, and the
// packets of it not yet told apart. The client's byte order is taken as ours (little-endian).
struct DelayLink::Pipe {
  int from, to;
  bool request;  // the client's way
  bool logged;   // of the first connection
  bool set_up = false, ended = false;
  std::deque<std::pair<Clock::time_point, std::vector<std::uint8_t>>> held = {};
  std::vector<std::uint8_t> unparsed = {};

  // The whole packets at the front of what came, in order: -1 for the connection's set-up, then a
  // request's opcode or an answer's type.
  void Parse(const std::vector<std::uint8_t>& data, Clock::time_point at,
             std::vector<Packet>& into) {
    unparsed.insert(unparsed.end(), data.begin(), data.end());
    std::size_t done = 0;
    for (;;) {
      std::size_t left = unparsed.size() - done, size = 0;
      if (!set_up) {
        if (left < (request ? 12u : 8u)) break;
        size = request ? 12 + (Half(unparsed, done + 6) + 3u) / 4 * 4 +
                             (Half(unparsed, done + 8) + 3u) / 4 * 4
                       : 8 + 4u * Half(unparsed, done + 6);
      } else if (request) {
        if (left < 4) break;
        size = 4u * Half(unparsed, done + 2);
        if (!size) {  // a big request: its length in the next word
          if (left < 8) break;
          size = 4u * Word(unparsed, done + 4);
        }
      } else {
        if (left < 8) break;
        int type = unparsed[done] & 0x7F;
        size = type == 1 || type == 35 ? 32 + 4u * Word(unparsed, done + 4) : 32;
      }
      if (size == 0 || left < size) break;
      int code = !set_up ? -1 : request ? unparsed[done] : unparsed[done] & 0x7F;
      into.push_back({at, request, code});
      set_up = true;
      done += size;
    }
    unparsed.erase(unparsed.begin(), unparsed.begin() + static_cast<std::ptrdiff_t>(done));
  }
};

DelayLink::DelayLink(const std::string& display, milliseconds delay) : delay_(delay) {
  if (display.size() < 2 || display[0] != ':' || pipe2(stop_, O_CLOEXEC) != 0) return;
  server_path_ = std::string("/tmp/.X11-unix/X").append(display, 1);
  // A display number no X server has, held as they hold theirs: by its lock file.
  for (int n = 200; n < 1000 && listener_ < 0; n++) {
    char name[16], lock[32], path[32];
    std::snprintf(name, sizeof name, ":%d", n);
    std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
    std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", n);
    int fd = open(lock, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) continue;
    char pid[16];
    int len = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    bool written = write(fd, pid, static_cast<std::size_t>(len)) == len;
    close(fd);
    unlink(path);  // left by a server that was killed: the lock is ours
    // X servers listen on the abstract name too, and xcb tries it first: one whose /tmp is not
    // ours (a private mount namespace) holds it without a lock file we could see. Holding the
    // name bound but not listening keeps the number ours and sends clients on to the path.
    if (written && (abstract_ = AbstractName(n)) >= 0 &&
        (listener_ = UnixSocket(path, true)) >= 0) {
      display_ = name;
      lock_path_ = lock;
      listen_path_ = path;
    } else {
      if (abstract_ >= 0) close(abstract_), abstract_ = -1;
      unlink(lock);
    }
  }
  if (listener_ >= 0) thread_ = std::thread([this] { Run(); });
}

DelayLink::~DelayLink() {
  if (thread_.joinable()) {
    char c = 0;
    if (write(stop_[1], &c, 1) == 1)
      thread_.join();
    else
      thread_.detach();
  }
  if (listener_ >= 0) close(listener_);
  if (abstract_ >= 0) close(abstract_);
  for (int fd : stop_)
    if (fd >= 0) close(fd);
  if (!listen_path_.empty()) unlink(listen_path_.c_str());
  if (!lock_path_.empty()) unlink(lock_path_.c_str());
}

std::vector<DelayLink::Packet> DelayLink::Packets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return packets_;
}

int DelayLink::Waits(Clock::time_point until) {
  std::vector<Packet> packets = Packets();
  int waits = 0;
  std::optional<Clock::time_point> last_sent;
  bool answered = false;  // since the last request
  for (const Packet& p : packets) {
    if (p.at > until) break;
    if (!p.request) {
      answered = answered || last_sent.has_value();
      continue;
    }
    if (last_sent && answered && p.at - *last_sent >= delay_) waits++;
    last_sent = p.at;
    answered = false;
  }
  return waits;
}

void DelayLink::Run() {
  std::vector<std::unique_ptr<Pipe>> pipes;  // the two ways of each connection, side by side
  bool first = true;
  for (;;) {
    auto now = Clock::now();
    // Until the next bytes held are due, or for ever.
    std::optional<Clock::time_point> due;
    for (auto& p : pipes)
      if (!p->held.empty() && (!due || p->held.front().first < *due)) due = p->held.front().first;
    int timeout = -1;
    if (due)
      timeout =
          static_cast<int>(std::max<long>(0, std::chrono::ceil<milliseconds>(*due - now).count()));
    std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (auto& p : pipes) fds.push_back({p->ended ? -1 : p->from, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout) < 0) continue;
    if (fds[0].revents) {
      for (std::size_t i = 0; i < pipes.size(); i += 2) close(pipes[i]->from), close(pipes[i]->to);
      return;
    }
    now = Clock::now();
    for (std::size_t i = 0; i < pipes.size(); i++) {
      Pipe& p = *pipes[i];
      if (!fds[i + 2].revents) continue;
      std::vector<std::uint8_t> data(65536);
      ssize_t n = read(p.from, data.data(), data.size());
      if (n <= 0) {
        p.ended = true;
        continue;
      }
      data.resize(static_cast<std::size_t>(n));
      if (p.request && p.logged) {
        std::lock_guard<std::mutex> lock(mutex_);
        p.Parse(data, now, packets_);
      }
      p.held.emplace_back(now + delay_, std::move(data));
    }
    for (auto& p : pipes)
      while (!p->held.empty() && p->held.front().first <= now) {
        const std::vector<std::uint8_t>& data = p->held.front().second;
        for (std::size_t at = 0; at < data.size();) {
          ssize_t n = write(p->to, data.data() + at, data.size() - at);
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        if (!p->request && p->logged) {
          std::lock_guard<std::mutex> lock(mutex_);
          p->Parse(data, Clock::now(), packets_);
        }
        p->held.pop_front();
      }
    // A connection ends once one way has ended and all it held is passed on.
    for (std::size_t i = 0; i < pipes.size();) {
      auto done = [&](const Pipe& p) { return p.ended && p.held.empty(); };
      if (!done(*pipes[i]) && !done(*pipes[i + 1])) {
        i += 2;
        continue;
      }
      close(pipes[i]->from);
      close(pipes[i]->to);
      auto at = pipes.begin() + static_cast<std::ptrdiff_t>(i);
      pipes.erase(at, at + 2);
    }
    if (fds[1].revents) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      int server = client < 0 ? -1 : UnixSocket(server_path_, false);
      if (server < 0) {
        if (client >= 0) close(client);
        continue;
      }
      pipes.push_back(std::make_unique<Pipe>(
          Pipe{.from = client, .to = server, .request = true, .logged = first}));
      pipes.push_back(std::make_unique<Pipe>(
          Pipe{.from = server, .to = client, .request = false, .logged = first}));
      first = false;
    }
  }
}

}  // namespace support
