// The remembered players' file when something else stands in its place: only
// a small regular file of the user's own, that no one else may write, is
// read. Everything else reads as an empty list, at once, within a few
// kilobytes of memory. In a state folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "roku/finding/remembered_players.h"
#include "support/temp_dir.h"

namespace roku {
namespace {

using namespace std::chrono_literals;
using Players = std::vector<RememberedPlayer>;

const std::string kOnePlayer =
    R"({"players":[{"host":"127.0.0.2","serialNumber":"AAA","label":"Den"}]})";
const Players kThePlayer = {{"127.0.0.2", "AAA", "Den"}};

// Holds the process's address space to what it uses now plus `room` for one
// scope, so that reading something endless fails with std::bad_alloc instead
// of taking the machine's memory. Does nothing under the sanitizers, whose
// shadow memory needs an unbounded address space.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(std::size_t room) {
#if !defined(__SANITIZE_ADDRESS__)
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    if (!statm || ::getrlimit(RLIMIT_AS, &saved_) != 0) return;
    rlimit limited = saved_;
    limited.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + room;
    if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur < limited.rlim_cur) return;
    set_ = ::setrlimit(RLIMIT_AS, &limited) == 0;
#else
    (void)room;
#endif
  }
  ~AddressSpaceLimit() {
    if (set_) ::setrlimit(RLIMIT_AS, &saved_);
  }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

 private:
  rlimit saved_{};
  bool set_ = false;
};

class RememberedPlayersInPlace : public testing::Test {
 protected:
  RememberedPlayersInPlace() {
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    std::filesystem::create_directories(folder());
  }
  ~RememberedPlayersInPlace() override { ::unsetenv("XDG_STATE_HOME"); }

  std::string folder() const { return state.path() + "/roku_installer"; }
  std::string file() const { return folder() + "/players.json"; }

  // Writes the file with `mode`.
  void writeFile(const std::string& text, mode_t mode) const {
    state.write("roku_installer/players.json", text);
    ASSERT_EQ(::chmod(file().c_str(), mode), 0);
  }

  testing_support::TempDir state;
};

TEST_F(RememberedPlayersInPlace, OnlyASmallPrivateRegularFileOfTheUsersIsRead) {
  const auto sparse = [this](off_t size) {
    return [this, size] {
      writeFile(kOnePlayer, 0600);
      ASSERT_EQ(::truncate(file().c_str(), size), 0);
    };
  };
  // A list padded with spaces to `size` bytes.
  const auto padded = [this](std::size_t size) {
    return [this, size] {
      std::string text = kOnePlayer;
      text.resize(size, ' ');
      writeFile(text, 0600);
    };
  };
  const std::string elsewhere = state.path() + "/elsewhere.json";
  struct Case {
    const char* name;
    std::function<void()> make;
    Players players;
  };
  const Case cases[] = {
      {.name = "the user's own, mode 0600", .make = [&] { writeFile(kOnePlayer, 0600); },
       .players = kThePlayer},
      {.name = "readable by all", .make = [&] { writeFile(kOnePlayer, 0644); },
       .players = kThePlayer},
      {.name = "64 KiB", .make = padded(64 * 1024), .players = kThePlayer},
      {.name = "one byte more than 64 KiB", .make = padded(64 * 1024 + 1), .players = {}},
      {.name = "writable by all", .make = [&] { writeFile(kOnePlayer, 0666); }, .players = {}},
      {.name = "writable by the group", .make = [&] { writeFile(kOnePlayer, 0620); },
       .players = {}},
      {.name = "a link to the user's own file",
       .make =
           [&] {
             state.write("elsewhere.json", kOnePlayer);
             ::chmod(elsewhere.c_str(), 0600);
             std::filesystem::create_symlink(elsewhere, file());
           },
       .players = {}},
      {.name = "a link to /dev/zero",
       .make = [&] { std::filesystem::create_symlink("/dev/zero", file()); },
       .players = {}},
      {.name = "a sparse file of 3 GiB", .make = sparse(off_t{3} << 30), .players = {}},
      {.name = "a sparse file of 200 GiB", .make = sparse(off_t{200} << 30), .players = {}},
      {.name = "a folder", .make = [&] { std::filesystem::create_directory(file()); },
       .players = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file());
    c.make();
    const AddressSpaceLimit limit(std::size_t{1} << 30);
    EXPECT_EQ(loadRememberedPlayers(), c.players);
  }
}

TEST_F(RememberedPlayersInPlace, AFileOfAnotherUserIsNotRead) {
  writeFile(kOnePlayer, 0600);
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
  EXPECT_TRUE(loadRememberedPlayers().empty());
}

// A FIFO in the file's place has no writer: reading it would wait for one for
// ever. If the list is still being read after a long while, a writer comes
// and hands over a list, which then shows.
TEST_F(RememberedPlayersInPlace, AFifoIsNotWaitedFor) {
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  std::mutex mutex;
  std::condition_variable changed;
  bool loaded = false;
  std::thread writer([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, 20s, [&] { return loaded; })) return;
    const int fd = ::open(file().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, kOnePlayer.data(), kOnePlayer.size());
    ::close(fd);
  });

  const Players players = loadRememberedPlayers();
  {
    const std::lock_guard lock(mutex);
    loaded = true;
  }
  changed.notify_all();
  writer.join();

  EXPECT_TRUE(players.empty()) << "the file was read only once a writer came";
}

}  // namespace
}  // namespace roku
