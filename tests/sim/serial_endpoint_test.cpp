// The host ends of UART0: pseudo-terminal, TCP port and the program's own
// terminal, driven from the outside as a terminal program or nc would.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/serial/endpoint.h"

namespace {

using sim::host::SerialEndpoint;

// Reads what arrives on fd within `ms` (a bound, not a measurement), stopping
// early once `want` bytes are in.
std::string read_for(int fd, int ms, std::size_t want = ~std::size_t{0}) {
  // Time is counted in turns of 10 ms, and a turn that finds data at once counts the same, so many
  // small pieces can end the wait before `ms` has passed. More than `want` bytes may come back,
  // since a read takes whatever is there up to the buffer size.
  std::string got;
  for (int waited = 0; waited < ms && got.size() < want; waited += 10) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // End of file or an error, such as the other side having closed, ends the wait early with what
    // has arrived so far.
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Polls the endpoint until `want` bytes came in or about two seconds passed.
std::string poll_for(SerialEndpoint& ep, std::size_t want) {
  // poll_input appends to the vector, so the bytes add up over the turns. 200 turns with a pause
  // of 10 ms make the two seconds.
  std::vector<std::uint8_t> in;
  for (int i = 0; i < 200 && in.size() < want; ++i) {
    ep.poll_input(in);
    if (in.size() < want) ::usleep(10000);
  }
  return std::string(in.begin(), in.end());
}

void send_text(SerialEndpoint& ep, const std::string& s) {
  for (char c : s) ep.write(static_cast<std::uint8_t>(c));
}

// A failed ASSERT leaves only this helper, not the test that called it. The data must fit the
// descriptor's buffer in one write, as a short write counts as a failure.
void write_all(int fd, const std::string& s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

TEST(SerialEndpointFactory, RejectsBadSpecsByName) {
  // Port 65536 is one above the highest a TCP port can be, and the upper-case row shows that the
  // scheme is case-sensitive.
  for (const char* choice : {"", "tty", "pty0", "tcp", "tcp:", "tcp:-1", "tcp:80x", "tcp:65536", "tcp:123456", "TCP:5000"}) {
    SCOPED_TRACE(choice);
    try {
      sim::host::make_serial_endpoint(choice);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // The message must quote the rejected choice, so for the empty one a pair of quotes with
      // nothing between is looked for.
      EXPECT_NE(std::string(e.what()).find('"' + std::string(choice) + '"'), std::string::npos) << e.what();
    }
  }
}

TEST(SerialEndpointFactory, NoneSwallowsOutputAndGivesNoInput) {
  auto ep = sim::host::make_serial_endpoint("none");
  send_text(*ep, "menu");
  std::vector<std::uint8_t> in;
  ep->poll_input(in);
  EXPECT_TRUE(in.empty());
}

// A terminal program on the pseudo-terminal's slave side.
struct PtyClient {
  explicit PtyClient(const std::string& path, bool raw = true) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0 && raw) {
      termios t;
      ::tcgetattr(fd, &t);
      ::cfmakeraw(&t);
      ::cfsetspeed(&t, B115200);
      ::tcsetattr(fd, TCSANOW, &t);
    }
  }
  ~PtyClient() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    // Marks the descriptor as gone, so that the destructor does not close it a second time after
    // an explicit close().
    fd = -1;
  }
  int fd = -1;
};

TEST(PtyEndpoint, CarriesBytesBothWaysUntranslated) {
  auto ep = sim::host::make_serial_endpoint("pty");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  ASSERT_EQ(ep->where().rfind("/dev/pts/", 0), 0u) << ep->where();
  PtyClient client(ep->where());
  ASSERT_GE(client.fd, 0);
  std::vector<std::uint8_t> none;
  ep->poll_input(none);  // notices the client

  std::string out = "\n\nLatidos por minuto: 61\r\x00\xff";
  out.push_back('\0');
  send_text(*ep, out);
  EXPECT_EQ(read_for(client.fd, 2000, out.size()), out);

  // In raw mode the carriage return stays one and 0x03, the code of Ctrl-C, arrives as a plain
  // byte instead of raising a signal.
  write_all(client.fd, "1\r\n\x03");
  EXPECT_EQ(poll_for(*ep, 4), "1\r\n\x03");
}

// `cat` on the slave leaves the line as the pseudo-terminal has it: the
// endpoint's output must not be echoed back in as typed input.
TEST(PtyEndpoint, ClientThatNeverSetsRawModeGetsNoEchoAndNoTranslation) {
  auto ep = sim::host::make_pty_endpoint();
  PtyClient client(ep->where(), false);
  ASSERT_GE(client.fd, 0);
  std::vector<std::uint8_t> in;
  ep->poll_input(in);
  send_text(*ep, "abc\r\n");
  // If the line still turned carriage returns into newlines on input, the client would read two
  // newlines at the end here.
  EXPECT_EQ(read_for(client.fd, 2000, 5), "abc\r\n");
  ::usleep(50000);
  // The pause before this gives an echo time to come back. Emptying the vector makes the check see
  // only what arrives from here on.
  in.clear();
  ep->poll_input(in);
  EXPECT_TRUE(in.empty()) << std::string(in.begin(), in.end());
}

TEST(PtyEndpoint, ClientCanLeaveAndComeBackWithoutStaleOutput) {
  auto ep = sim::host::make_pty_endpoint();
  std::vector<std::uint8_t> in;
  {
    // The client closes its side at the end of this block, with "unread" still waiting in the
    // line.
    PtyClient first(ep->where());
    ep->poll_input(in);
    send_text(*ep, "one");
    EXPECT_EQ(read_for(first.fd, 2000, 3), "one");
    send_text(*ep, "unread");
  }
  ep->poll_input(in);  // notices it left
  send_text(*ep, "while nobody listens");
  ep->poll_input(in);

  PtyClient second(ep->where());
  ASSERT_GE(second.fd, 0);
  ep->poll_input(in);
  send_text(*ep, "two");
  // Anything left over from the first client or from the time without one would be read ahead of
  // "two" and spoil the comparison.
  EXPECT_EQ(read_for(second.fd, 2000, 3), "two");
  write_all(second.fd, "5");
  EXPECT_EQ(poll_for(*ep, 1), "5");
}

// Takes the port from behind the colon and connects over loopback. The connection is completed by
// the system once the port is listening, so this does not wait for the endpoint to be polled. The
// caller owns the descriptor; -1 means that connecting failed.
int connect_to(const std::string& where) {
  std::uint16_t port = static_cast<std::uint16_t>(std::stoi(where.substr(where.find(':') + 1)));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(TcpEndpoint, OneClientAtATimeOthersAreToldAndClosed) {
  // Port 0 lets the system pick a free one, and where() tells which it was.
  auto ep = sim::host::make_serial_endpoint("tcp:0");
  ASSERT_EQ(ep->where().rfind("127.0.0.1:", 0), 0u) << ep->where();
  int first = connect_to(ep->where());
  ASSERT_GE(first, 0);
  std::vector<std::uint8_t> in;
  // This poll takes the first connection in, so that the second finds the place occupied.
  ep->poll_input(in);

  int second = connect_to(ep->where());
  ASSERT_GE(second, 0);
  ep->poll_input(in);
  // No byte count is given, so reading goes on until the endpoint closes the connection or the
  // time is up.
  std::string refusal = read_for(second, 2000);
  EXPECT_NE(refusal.find("already has a client"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find('\n'), refusal.size() - 1) << "one line, then closed";
  ::close(second);

  send_text(*ep, "menu\n");
  EXPECT_EQ(read_for(first, 2000, 5), "menu\n");
  write_all(first, "12");
  EXPECT_EQ(poll_for(*ep, 2), "12");

  ::close(first);
  // The endpoint has to notice that the client left before the next write; "lost" then has no
  // receiver and must not turn up in front of "back" at the third client.
  ep->poll_input(in);
  send_text(*ep, "lost");
  int third = connect_to(ep->where());
  ASSERT_GE(third, 0);
  write_all(third, "a");
  EXPECT_EQ(poll_for(*ep, 1), "a");
  send_text(*ep, "back");
  EXPECT_EQ(read_for(third, 2000, 4), "back");
  ::close(third);
}

TEST(TcpEndpoint, PortInUseIsAClearError) {
  // Kept alive through the test, because the port is in use only as long as this endpoint listens
  // on it.
  auto ep = sim::host::make_tcp_endpoint(0);
  std::string port = ep->where().substr(ep->where().find(':') + 1);
  try {
    sim::host::make_serial_endpoint("tcp:" + port);
    ADD_FAILURE() << "second listener on the same port";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(port), std::string::npos) << e.what();
  }
}

// The program's terminal, played by a pseudo-terminal pair: `tty` is what the
// program sees as stdin/stdout, `keyboard` is the user's side.
struct FakeTerminal {
  // openpty fills in the master side first and the slave side second, so keyboard is the master.
  FakeTerminal() { ::openpty(&keyboard, &tty, nullptr, nullptr, nullptr); }
  ~FakeTerminal() {
    ::close(keyboard);
    ::close(tty);
  }
  termios settings() const {
    termios t;
    ::tcgetattr(tty, &t);
    return t;
  }
  int keyboard = -1, tty = -1;
};

// Compares the flag words and control characters one by one instead of the whole structure, so
// line speeds and any padding play no part.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(StdioEndpoint, TerminalIsRawWhileRunningAndRestoredAfter) {
  FakeTerminal term;
  termios before = term.settings();
  {
    auto ep = sim::host::make_stdio_endpoint(term.tty, term.tty);
    termios t = term.settings();
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
    // ICRNL would turn the Enter key's carriage return into a newline, and IXON would keep Ctrl-S
    // and Ctrl-Q for flow control instead of passing them on.
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_TRUE(t.c_lflag & ISIG) << "Ctrl-C must still stop the program";

    write_all(term.keyboard, "1\r");
    EXPECT_EQ(poll_for(*ep, 2), "1\r");
    EXPECT_EQ(read_for(term.keyboard, 100), "") << "typed keys are not echoed";
    send_text(*ep, "Latidos\n");
    // Eight bytes go in and nine come out, because the newline reaches the terminal as carriage
    // return and newline.
    EXPECT_EQ(read_for(term.keyboard, 2000, 9), "Latidos\r\n");
  }
  EXPECT_TRUE(same_settings(term.settings(), before));
}

TEST(StdioEndpoint, TerminalIsRestoredWhenTheProgramIsKilled) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    FakeTerminal term;
    termios before = term.settings();
    // The signal has to end a process, so a child takes it. Parent and child share the terminal,
    // which lets the parent look at the settings after the child is dead.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto ep = sim::host::make_stdio_endpoint(term.tty, term.tty);
      ::raise(sig);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the signal still ends the program";
    EXPECT_TRUE(same_settings(term.settings(), before));
  }
}

// A client that shuts its sending side (nc -N, a script that sends and
// waits) has said all it will say, and still reads the answers.
TEST(TcpEndpoint, AClientThatHalfClosesStillGetsOutputAndGivesWayToANewOne) {
  auto ep = sim::host::make_serial_endpoint("tcp:0");
  int first = connect_to(ep->where());
  ASSERT_GE(first, 0);
  write_all(first, "1");
  ::shutdown(first, SHUT_WR);
  EXPECT_EQ(poll_for(*ep, 1), "1");
  std::vector<std::uint8_t> in;
  // With its data already taken, the client now has only its end of input to offer; the endpoint
  // must not treat that as a client that has left.
  ep->poll_input(in);
  send_text(*ep, "Latidos por minuto: 61\n");
  EXPECT_EQ(read_for(first, 2000, 23), "Latidos por minuto: 61\n");

  // In contrast to a client that can still send, a half-closed one does not cause the newcomer to
  // be refused.
  int second = connect_to(ep->where());
  ASSERT_GE(second, 0);
  write_all(second, "2");
  EXPECT_EQ(poll_for(*ep, 1), "2") << "the half-closed client gave way";
  send_text(*ep, "ok");
  EXPECT_EQ(read_for(second, 2000, 2), "ok");
  EXPECT_EQ(read_for(first, 200), "") << "the first one was closed";
  ::close(first);
  ::close(second);
}

// Each end hands over no more than it is asked for and leaves the rest with
// the sender: a client that floods the port is held back by its own socket.
TEST(SerialEndpoints, TakeNoMoreThanAskedAndHoldTheSenderBack) {
  auto tcp = sim::host::make_serial_endpoint("tcp:0");
  int client = connect_to(tcp->where());
  ASSERT_GE(client, 0);
  ::fcntl(client, F_SETFL, O_NONBLOCK);
  std::string chunk(65536, 'x');
  std::size_t sent = 0;
  std::vector<std::uint8_t> in;
  bool held_back = false;
  // Each turn offers up to 64 KiB and takes in at most 100 bytes, so the socket buffers fill until
  // the non-blocking send reports EAGAIN. The limit of 2000 turns ends the loop if the endpoint
  // reads without restraint.
  for (int i = 0; i < 2000 && !held_back; ++i) {
    ssize_t n = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::size_t>(n);
    else held_back = errno == EAGAIN;
    tcp->poll_input(in, 100);
  }
  EXPECT_TRUE(held_back) << sent << " bytes sent without being held back";
  EXPECT_LE(in.size(), 2000u * 100u);
  std::size_t before = in.size();
  // Plenty is still queued in the socket, so one call returns exactly its limit, and a limit of 0
  // takes nothing.
  tcp->poll_input(in, 100);
  EXPECT_EQ(in.size() - before, 100u);
  tcp->poll_input(in, 0);
  EXPECT_EQ(in.size() - before, 100u);
  ::close(client);

  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  int out = ::open("/dev/null", O_WRONLY);
  auto stdio = sim::host::make_stdio_endpoint(p[0], out);
  // A pipe holds this much without a reader, so the write does not block.
  write_all(p[1], std::string(1000, 'y'));
  in.clear();
  stdio->poll_input(in, 300);
  EXPECT_EQ(in.size(), 300u);
  stdio->poll_input(in);
  EXPECT_EQ(in.size(), 1000u) << "the rest stayed in the pipe";
  ::close(p[0]);
  ::close(p[1]);
  ::close(out);

  auto pty = sim::host::make_pty_endpoint();
  PtyClient typist(pty->where());
  ASSERT_GE(typist.fd, 0);
  write_all(typist.fd, std::string(500, 'z'));
  ::usleep(50000);
  in.clear();
  pty->poll_input(in, 200);
  EXPECT_EQ(in.size(), 200u);
  // poll_for collects into a vector of its own, so it counts just the 300 bytes left of the 500.
  EXPECT_EQ(poll_for(*pty, 300).size(), 300u);
}

// `s3cev40-sim ... &` from a shell: the terminal belongs to the foreground
// job; touching it would stop the program.
TEST(StdioEndpoint, ProgramStartedInTheBackgroundIsNotStoppedByItsTerminal) {
  FakeTerminal term;
  termios before = term.settings();
  pid_t session = ::fork();
  ASSERT_GE(session, 0);
  if (session == 0) {  // a shell: its own session, the terminal its controlling one
    ::setsid();
    if (::ioctl(term.tty, TIOCSCTTY, 0) != 0) ::_exit(10);
    pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);  // a job of its own, not in the foreground
      // A background job that changes the settings of its controlling terminal or reads from it is
      // normally sent SIGTTOU or SIGTTIN, and both stop a process by default. Creating, polling
      // and writing are therefore all tried.
      auto ep = sim::host::make_stdio_endpoint(term.tty, term.tty);
      std::vector<std::uint8_t> in;
      ep->poll_input(in);
      ep->write('x');
      ::_exit(0);
    }
    // WUNTRACED makes the wait return for a stopped job too; without it a stop would hang the test
    // instead of being reported.
    int status = 0;
    ::waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      ::kill(job, SIGKILL);
      ::_exit(11);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(session, &status, 0), session);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 11) << "the background program was stopped";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same_settings(term.settings(), before));
}

TEST(StdioEndpoint, InputFromAPipeIsReadToItsEndWithoutBlocking) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  int out = ::open("/dev/null", O_WRONLY);
  auto ep = sim::host::make_stdio_endpoint(p[0], out);
  // The write end is closed right after this, so the reader finds three bytes and then the end of
  // input.
  write_all(p[1], "12d");
  ::close(p[1]);
  EXPECT_EQ(poll_for(*ep, 3), "12d");
  std::vector<std::uint8_t> in;
  for (int i = 0; i < 3; ++i) ep->poll_input(in);  // at end of input: returns, nothing more
  EXPECT_TRUE(in.empty());
  ::close(p[0]);
  ::close(out);
}

}  // namespace
