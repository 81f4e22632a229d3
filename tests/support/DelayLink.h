// A slow link between the program and an X server, as a display over a network: a display of
// its own (a unix socket) whose connections are passed on to the server, every byte held back
// by a fixed delay each way. It follows the requests and the server's answers, so that a test
// can tell when the program stopped and waited for the server.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"

namespace support {

using namespace harness;

class DelayLink {
 public:
  // Passes connections on to the X server `display` (":N"), `delay` late each way.
  DelayLink(const std::string& display, milliseconds delay);
  DelayLink(const DelayLink&) = delete;
  DelayLink& operator=(const DelayLink&) = delete;
  ~DelayLink();

  // The display to give the program (":N"); "" if the link could not be made.
  const std::string& display() const { return display_; }

  // What went over the first connection made through the link: a request as the client sent it,
  // an answer (reply, event or error) as it reached the client.
  struct Packet {
    Clock::time_point at;
    bool request;  // from the client
    int code;      // a request's opcode; an answer's type (0 error, 1 reply, else the event's)
  };
  std::vector<Packet> Packets();
  // The times the client, having sent, sent nothing more until an answer had reached it, up to
  // `until`: each pause of its requests at least the delay long that ended after an answer
  // came. The connection's set-up counts as one.
  int Waits(Clock::time_point until);

 private:
  struct Pipe;
  void Run();

  milliseconds delay_;
  std::string display_;
  std::string server_path_, listen_path_, lock_path_;  // the server's socket, ours, our lock
  int listener_ = -1, abstract_ = -1, stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<Packet> packets_;  // under mutex_
  std::thread thread_;
};

}  // namespace support
