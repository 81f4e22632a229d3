// The connection: opening it with the atoms asked at once, waiting for replies, the errors of
// requests that failed, the end when the connection is lost; and what the backend hands over
// that needs no server (the command line, the resources, the clock).
#include <poll.h>
#include <sys/timerfd.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

#include "Arguments.h"
#include "Clock.h"
#include "Embedded.h"
#include "SetUpLimit.h"
#include "X11Backend.h"

namespace backend {
namespace x11 {
namespace {

#define X11_ATOM_NAME(name) #name,
const char* const kAtomNames[] = {X11_ATOMS(X11_ATOM_NAME)};
#undef X11_ATOM_NAME
static_assert(std::size(kAtomNames) == kCompositorSelection);

// Core protocol errors the backend tells apart.
constexpr int kBadWindow = 3, kBadAlloc = 11;

// Why a connection failed, where it is not the server's doing: xcb closes the connection when
// it cannot get the memory for what it reads.
const char* ShortOfMemory(xcb_connection_t* conn) {
  return xcb_connection_has_error(conn) == XCB_CONN_CLOSED_MEM_INSUFFICIENT ? ": out of memory"
                                                                            : "";
}

}  // namespace

xcb_connection_t* X11Backend::Connect(int* screen) {
  const char* name = std::getenv("DISPLAY");
  LimitSetUp("display", name ? name : "");
  // xcb tells memory that ran out while it connected from a display that could not be reached
  // only once the set-up is under way: before it, errno does.
  errno = 0;
  return xcb_connect(nullptr, screen);
}

X11Backend::X11Backend() : conn(Connect(&screen)), writer(conn) {
  // A screen the server does not have (":0.5") is no display either.
  if (xcb_connection_has_error(conn) || screen >= xcb_setup_roots_length(xcb_get_setup(conn))) {
    const char* name = std::getenv("DISPLAY");
    if (*ShortOfMemory(conn) || errno == ENOMEM)
      std::fprintf(stderr, "pocklewit: out of memory while connecting to display \"%s\"\n",
                   name ? name : "");
    else
      std::fprintf(stderr, "pocklewit: cannot open display \"%s\"\n", name ? name : "");
    std::exit(1);
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen; i++) xcb_screen_next(&it);
  scr = it.data;
  root = scr->root;
  // Asked now, answered when first needed: one round trip for all of them, while the program
  // reads its resources.
  PrefetchExtensions();
  AskScale();
  for (int i = 0; i < kAtomCount; i++) Intern(i);
  xcb_flush(conn);
  ChooseLooks();
  // Without a descriptor to spare for it (ulimit -n), the wait counts from the last clock read.
  timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
}

void X11Backend::Intern(int atom) {
  char selection[32];
  const char* name = atom < kCompositorSelection ? kAtomNames[atom] : selection;
  if (atom == kCompositorSelection)
    std::snprintf(selection, sizeof selection, "_NET_WM_CM_S%d", screen);
  atom_cookies[atom] =
      xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

Backend::CommandLine X11Backend::Command() { return Arguments(); }

// The command that started the program, each argument ended by a null, as WM_COMMAND holds it.
std::string X11Backend::StartCommand() {
  std::string command;
  for (char** arg = StartArguments(); *arg; arg++) command.append(*arg) += '\0';
  return command;
}

std::optional<std::span<const std::byte>> X11Backend::Resource(std::string_view name) {
  return FindEmbedded(name);
}

std::chrono::nanoseconds X11Backend::Now() { return last_now = MonotonicNow(); }

void* X11Backend::AnswerTo(unsigned sequence) {
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  xcb_flush(conn);
  // Done at once when the connection is gone, even when it went while reading.
  while (!xcb_poll_for_reply(conn, sequence, &reply, &error) && !xcb_connection_has_error(conn)) {
    pollfd fd = {xcb_get_file_descriptor(conn), POLLIN, 0};
    poll(&fd, 1, -1);
  }
  if (!reply && xcb_connection_has_error(conn)) LostConnection();
  // Neither an answer nor an error: libxcb, short of memory for its list of answers, dropped it.
  if (!reply && !error) throw std::bad_alloc();
  std::free(error);
  return reply;
}

// A failed request is no reason to end the program: a window of ours that another client
// destroyed is as good as closed, and a creation the server refused is reported by the check of
// the requests it was among (the first whose reply follows it), or else by the next check.
void X11Backend::Error(const xcb_generic_error_t& e) {
  if (e.error_code == kBadWindow) {
    if (WindowId id = IdOf(e.resource_id)) ready.push_back(CloseRequest(id));
    return;
  }
  if (e.error_code != kBadAlloc && e.major_code != XCB_CREATE_WINDOW &&
      e.major_code != XCB_CREATE_PIXMAP)
    return;
  for (Pending& p : pending)
    if (static_cast<int>(p.sync - e.full_sequence) > 0) {
      if (!p.error) p.error = e.error_code;
      return;
    }
  if (!refused_error) refused_error = e.error_code;
}

std::string X11Backend::RefusedText(const std::string& what, int error) {
  return "the X server could not make " + what +
         (error == kBadAlloc ? ": it is out of memory" : "");
}

void X11Backend::Check(const std::string& what) {
  // The reply comes after every error of the requests before it.
  Answer<xcb_get_input_focus_reply_t>(xcb_get_input_focus(conn));
  if (xcb_connection_has_error(conn)) LostConnection();
  for (xcb_generic_event_t* ev; (ev = xcb_poll_for_queued_event(conn));) {
    if (ev->response_type) {
      read_ahead.push_back(ev);
      continue;
    }
    Error(*reinterpret_cast<xcb_generic_error_t*>(ev));
    std::free(ev);
  }
  if (int error = std::exchange(refused_error, 0))
    throw std::runtime_error(RefusedText(what, error));
}

void X11Backend::CheckLater(WindowId window, bool picture, std::string what) {
  Pending p = {xcb_get_input_focus(conn).sequence, std::move(what), window, picture};
  // Refused since the last check, and so among these requests.
  p.error = std::exchange(refused_error, 0);
  pending.push_back(std::move(p));
}

bool X11Backend::Settle() {
  if (pending.empty()) return false;
  Pending& p = pending.front();
  if (!p.answered) {
    // Read in now, its errors wait in the queue: settled once they are taken in. What came with
    // them is taken in too, not left for a poll that would wait for more.
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(conn, p.sync, &reply, &error)) {
      xcb_generic_event_t* ev = xcb_poll_for_queued_event(conn);
      if (ev) read_ahead.push_back(ev);
      return ev != nullptr;
    }
    std::free(reply);
    std::free(error);
    p.answered = true;
    return true;
  }
  Pending done = std::move(p);
  pending.pop_front();
  if (done.error) throw Refused(RefusedText(done.what, done.error), done.window, done.picture);
  return true;
}

// Nothing can be shown or asked any more: the one thing left is to say so and end.
void X11Backend::LostConnection() {
  std::fprintf(stderr, "pocklewit: the connection to the X server is lost%s\n",
               ShortOfMemory(conn));
  std::exit(1);
}

size_t X11Backend::RequestRoom() {
  // In four-byte units, as the server counts, with the longest request header (a picture's, a
  // big request's length) left out; the set-up's own where xcb knows no other.
  std::uint32_t units = std::max<std::uint32_t>(xcb_get_maximum_request_length(conn),
                                                xcb_get_setup(conn)->maximum_request_length);
  return static_cast<size_t>(units) * 4 - 32;
}

// xcb reports a flush done even when, short of memory for what it read meanwhile, it closed the
// connection: the wait would then sleep on a descriptor that is gone.
bool X11Backend::Flush() {
  writer.Write();
  return xcb_flush(conn) > 0 && !xcb_connection_has_error(conn);
}

}  // namespace x11
}  // namespace backend
