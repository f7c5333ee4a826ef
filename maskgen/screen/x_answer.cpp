#include "maskgen/screen/x_answer.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace maskgen {
namespace {

// Where DISPLAY points: a local socket for display `number`, or a TCP host.
struct XAddress {
  bool parsed = false;
  bool local = false;
  std::string host;
  int number = 0;
};

// "[protocol/][host]:number[.screen]". A name of another kind (a socket path, DECnet's "::")
// is not parsed: SDL is handed it as it is.
XAddress ParseDisplay(std::string_view display) {
  XAddress address;
  if (display.empty() || display.front() == '/') return address;
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos || (colon > 0 && display[colon - 1] == ':')) return address;
  std::string_view host = display.substr(0, colon);
  std::string_view protocol;
  if (const std::size_t slash = host.find('/'); slash != std::string_view::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  std::string_view rest = display.substr(colon + 1);
  int number = 0, digits = 0;
  while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9' && digits < 6) {
    number = number * 10 + (rest.front() - '0');
    rest.remove_prefix(1);
    ++digits;
  }
  if (digits == 0 || (!rest.empty() && rest.front() != '.')) return address;
  address.parsed = true;
  address.local = protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"));
  address.host = std::string(host);
  address.number = number;
  return address;
}

long MillisecondsLeft(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long left =
      (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return left > 0 ? left : 0;
}

// Waits for `events` on the socket until the deadline; true when they came.
bool WaitFor(int fd, short events, const timespec& deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(MillisecondsLeft(deadline)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

enum class Connected { Yes, Refused, Busy };

// A non-blocking connect, waited for until the deadline.
Connected ConnectBy(int fd, const sockaddr* address, socklen_t size, const timespec& deadline) {
  if (connect(fd, address, size) == 0) return Connected::Yes;
  // A local listener whose queue is full takes no connection now: it is not answering.
  if (errno == EAGAIN) return Connected::Busy;
  if (errno != EINPROGRESS && errno != EINTR) return Connected::Refused;
  if (!WaitFor(fd, POLLOUT, deadline)) return Connected::Busy;
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error == 0 ? Connected::Yes : Connected::Refused;
}

// The first 12 bytes of every X connection: little-endian, protocol 11.0, no cookie. Then
// the wait for the first byte of the server's answer, whatever it says.
XAnswer Greet(int fd, const timespec& deadline) {
  const unsigned char greeting[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::size_t sent = 0;
  while (sent < sizeof greeting) {
    const ssize_t n = send(fd, greeting + sent, sizeof greeting - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return XAnswer::Silent;
    } else {
      return XAnswer::Answered;  // the server closed the connection: it is not hanging
    }
  }
  if (!WaitFor(fd, POLLIN, deadline)) return XAnswer::Silent;
  return XAnswer::Answered;
}

XAnswer AskAt(int family, const sockaddr* address, socklen_t size, const timespec& deadline,
              int* kept) {
  const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return XAnswer::NotReached;
  XAnswer answer = XAnswer::NotReached;
  switch (ConnectBy(fd, address, size, deadline)) {
    case Connected::Yes:
      answer = Greet(fd, deadline);
      break;
    case Connected::Busy:
      answer = XAnswer::Silent;
      break;
    case Connected::Refused:
      break;
  }
  if (answer == XAnswer::Answered && kept != nullptr) {
    *kept = fd;
  } else {
    close(fd);
  }
  return answer;
}

// As Xlib on Linux does: the abstract socket first, then the one in the file system.
XAnswer AskLocal(int number, const timespec& deadline, int* kept) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
    const XAnswer answer =
        AskAt(AF_UNIX, reinterpret_cast<sockaddr*>(&address), size, deadline, kept);
    if (answer != XAnswer::NotReached) return answer;
  }
  return XAnswer::NotReached;
}

XAnswer AskTcp(const std::string& host, int number, const timespec& deadline, int* kept) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + number);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return XAnswer::NotReached;
  XAnswer answer = XAnswer::NotReached;
  for (const addrinfo* a = found; a != nullptr && answer == XAnswer::NotReached; a = a->ai_next) {
    answer = AskAt(a->ai_family, a->ai_addr, a->ai_addrlen, deadline, kept);
  }
  freeaddrinfo(found);
  return answer;
}

}  // namespace

XAnswer AskXDisplay(std::string_view display, int seconds, int* kept) {
  if (kept != nullptr) *kept = -1;
  const XAddress address = ParseDisplay(display);
  if (!address.parsed) return XAnswer::NotReached;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  return address.local ? AskLocal(address.number, deadline, kept)
                       : AskTcp(address.host, address.number, deadline, kept);
}

void DropUnreadableCookieFile() {
  const char* file = std::getenv("XAUTHORITY");
  if (file == nullptr || file[0] == '\0') return;
  struct stat status {};
  // A name that is not there is Xlib's usual case of no cookie; it stays.
  if (stat(file, &status) != 0 || S_ISREG(status.st_mode)) return;
  setenv("XAUTHORITY", "", 1);
}

}  // namespace maskgen
