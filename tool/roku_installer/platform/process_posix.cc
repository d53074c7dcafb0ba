#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/errors.h"
#include "platform/event_loop.h"

namespace asio = boost::asio;
using boost::system::error_code;

namespace platform {
namespace {

std::string describeErrno(int error) {
  std::string text = std::strerror(error);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Both ends of a pipe, closed on the way out unless handed over.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    if (::pipe2(ends, O_CLOEXEC) != 0) throw FileSystemError(describeErrno(errno));
  }
  ~Pipe() {
    for (int fd : ends) {
      if (fd >= 0) ::close(fd);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int take(int which) { return std::exchange(ends[which], -1); }
  void close(int which) {
    if (ends[which] >= 0) ::close(std::exchange(ends[which], -1));
  }
};

// Everything posix_spawnp needs, released on the way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts the child with standard input from /dev/null and standard output
// and error into the write ends of the pipes. Only descriptors 0 to 2 pass to
// the child: the sockets this program holds open must not outlive it in a
// program that the child starts (a browser, say).
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int outFd,
            int errFd) {
  SpawnSetup setup;
  int rc = ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.actions, outFd, 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.actions, errFd, 2);
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  // The child starts with no blocked signals and with SIGPIPE at its default,
  // whatever this program did with them.
  sigset_t none;
  sigset_t pipeSignal;
  ::sigemptyset(&none);
  ::sigemptyset(&pipeSignal);
  ::sigaddset(&pipeSignal, SIGPIPE);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attributes, &pipeSignal);
  if (rc == 0)
    rc = ::posix_spawnattr_setflags(&setup.attributes,
                                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) throw FileSystemError(describeErrno(rc));

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                      environ);
  if (rc != 0) throw FileSystemError(describeErrno(rc));
  return pid;
}

// Reads a stream to its end (or to its first error) and drops the bytes.
Task<void> drain(asio::posix::stream_descriptor& stream) {
  std::array<char, 16384> buffer;
  for (;;) {
    error_code ec;
    co_await stream.async_read_some(asio::buffer(buffer),
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  error_code ignored;
  stream.close(ignored);
}

int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

// Waits for the child to exit without blocking the loop and reaps it. A pidfd
// turns readable when the process exits; where the system has none, the child
// is polled on a short timer instead.
Task<int> awaitExit(pid_t pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    asio::posix::stream_descriptor watch(loop(), pidfd);
    error_code ec;
    co_await watch.async_wait(asio::posix::stream_descriptor::wait_read,
                              asio::redirect_error(asio::use_awaitable, ec));
  }
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) co_return exitStatus(status);
    if (done < 0 && errno != EINTR) {
      // Someone else reaped it (SIGCHLD ignored): the status is lost.
      co_return -1;
    }
    if (done == 0) co_await sleep(std::chrono::milliseconds(20));
  }
}

// Completes once both streams have ended, then wakes the cut-off below.
Task<void> drainBoth(asio::posix::stream_descriptor& out, asio::posix::stream_descriptor& err,
                     bool& drained, asio::steady_timer& cutOff) {
  std::vector<Task<void>> reads;
  reads.push_back(drain(out));
  reads.push_back(drain(err));
  // Awaited by name: see platform/task.h.
  auto reading = whenAll(std::move(reads));
  co_await std::move(reading);
  drained = true;
  cutOff.cancel();
}

// Waits for the child to exit; then, with a grace period, closes streams
// that are still open once it has passed, which ends their reads.
Task<void> exitAndCutOff(pid_t pid, int& status, std::optional<Duration> grace,
                         asio::posix::stream_descriptor& out, asio::posix::stream_descriptor& err,
                         const bool& drained, asio::steady_timer& cutOff) {
  status = co_await awaitExit(pid);
  if (!grace || drained) co_return;
  cutOff.expires_after(*grace);
  error_code ec;
  co_await cutOff.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (drained) co_return;
  error_code ignored;
  out.close(ignored);
  err.close(ignored);
}

Task<int> runChild(std::string program, std::vector<std::string> args,
                   std::optional<Duration> grace) {
  Pipe out;
  Pipe err;
  const pid_t pid = spawn(program, args, out.ends[1], err.ends[1]);
  // The write ends now belong to the child alone, so that the reads end when
  // it (and whatever it started with these streams) is done.
  out.close(1);
  err.close(1);

  asio::posix::stream_descriptor outStream(loop(), out.take(0));
  asio::posix::stream_descriptor errStream(loop(), err.take(0));
  asio::steady_timer cutOff(loop());
  bool drained = false;
  int status = -1;
  std::vector<Task<void>> parts;
  parts.push_back(drainBoth(outStream, errStream, drained, cutOff));
  parts.push_back(exitAndCutOff(pid, status, grace, outStream, errStream, drained, cutOff));
  // Awaited by name: see platform/task.h.
  auto running = whenAll(std::move(parts));
  co_await std::move(running);
  co_return status;
}

}  // namespace

Task<int> runProcess(const std::string& program, const std::vector<std::string>& args) {
  return runChild(program, args, std::nullopt);
}

Task<int> runProcess(const std::string& program, const std::vector<std::string>& args,
                     Duration outputGrace) {
  return runChild(program, args, outputGrace);
}

}  // namespace platform
