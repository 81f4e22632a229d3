/*
 * Starts a server as a Child and reads the display number it writes to a pipe.
 */
#include "XServer.h"

#include <poll.h>
#include <unistd.h>

namespace harness {

std::string StartXServer(Child& server, std::vector<std::string> argv,
                         const std::optional<std::string>& on, bool quiet) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1])});
  argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
  server = Child(Command{.argv = argv, .display = on, .quiet = quiet, .keep_fd = fds[1]});
  // With our copy of the write end closed, a server that dies ends the read at once instead of
  // leaving it to time out.
  close(fds[1]);
  std::string number;
  pollfd p = {fds[0], POLLIN, 0};
  // Reads up to the newline: "99" gives ":99".
  for (char c; poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
  close(fds[0]);
  return number.empty() ? "" : ":" + number;
}

std::string StartXvfb(Child& server, const std::string& size, bool quiet) {
  return StartXServer(server, {"Xvfb", "-screen", "0", size}, std::nullopt, quiet);
}

}  // namespace harness
