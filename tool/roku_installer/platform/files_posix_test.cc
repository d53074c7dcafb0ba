// Reading a small private file: what stands at the path decides, and no more
// than the limit is ever read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

TEST(ReadSmallPrivateFile, OnlyASmallRegularFileOfTheUsersThatNoOneElseMayWrite) {
  const testing_support::TempDir dir;
  const std::string path = dir.path() + "/state.json";
  // Returns a closure instead of making the file at once, because the whole table is built before
  // its first case runs. The bytes and mode are captured by copy, since these parameters are gone
  // by the time the closure is called. The explicit chmod keeps the umask from changing the mode
  // under test.
  const auto file = [&](std::string bytes, mode_t mode) {
    return [&, bytes, mode] {
      dir.write("state.json", bytes);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
  };
  const auto link = [&](std::string target) {
    return [&, target] { std::filesystem::create_symlink(target, path); };
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    // An optional keeps "reads as zero bytes" apart from "is refused": the empty file expects "",
    // which is a value, not none.
    std::optional<std::string> bytes = {};  // none: fails with `error`
    std::string error = {};
  };
  // The refused write bits are 0022: 0444 leaves 0 and passes, 0660 leaves 0020 and 0606 leaves
  // 0002, so both of these fail with the same words.
  const Case cases[] = {
      {.name = "mode 0600", .make = file("{}", 0600), .bytes = "{}"},
      {.name = "mode 0444", .make = file("{}", 0444), .bytes = "{}"},
      {.name = "empty", .make = file("", 0600), .bytes = ""},
      {.name = "at the limit", .make = file(std::string(100, 'x'), 0600),
       .bytes = std::string(100, 'x')},
      {.name = "over the limit", .make = file(std::string(101, 'x'), 0600),
       .error = "larger than 100 bytes"},
      {.name = "a sparse 200 GiB",
       .make =
           [&] {
             // Mode 0600 gets the file past the permission check, so its size must be what refuses
             // it. Truncating upwards makes it 200 * 2^30 = 214,748,364,800 bytes long without
             // writing them, and fstat's size alone is then enough to fail, before any room is
             // reserved.
             file("{}", 0600)();
             ASSERT_EQ(::truncate(path.c_str(), off_t{200} << 30), 0);
           },
       .error = "larger than 100 bytes"},
      {.name = "writable by the group", .make = file("{}", 0660), .error = "writable by others"},
      {.name = "writable by all", .make = file("{}", 0606), .error = "writable by others"},
      {.name = "a link to a private file", .make = link(dir.path() + "/target"),
       .error = "too many levels of symbolic links"},
      {.name = "a link to /dev/zero", .make = link("/dev/zero"),
       .error = "too many levels of symbolic links"},
      {.name = "a FIFO without a writer",
       .make = [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       .error = "not a regular file"},
      {.name = "a folder", .make = [&] { std::filesystem::create_directory(path); },
       .error = "is a directory"},
      {.name = "nothing", .make = [] {}, .error = "no such file or directory"},
  };
  // The target would itself pass each check, so the case that links to it can only fail because
  // the link is not followed: O_NOFOLLOW makes open fail with ELOOP, the "too many levels"
  // message.
  dir.write("target", "{}");
  ASSERT_EQ(::chmod((dir.path() + "/target").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the last case left, which may be a folder, a FIFO or a link. A link is removed
    // itself and its target stays, and a path with nothing at it is no error.
    std::filesystem::remove_all(path);
    c.make();
    if (c.bytes) {
      EXPECT_EQ(readSmallPrivateFile(path, 100), *c.bytes);
      continue;
    }
    try {
      readSmallPrivateFile(path, 100);
      ADD_FAILURE() << "read";
    } catch (const FileSystemError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // /proc's files say they hold nothing and hold more: the reading itself
  // stops one byte past the limit.
  try {
    // The reported size of 0 passes the check made before reading. With nothing read yet the room
    // is 100, so the first read asks for 101 bytes, and getting all of them triggers the refusal.
    readSmallPrivateFile("/proc/self/status", 100);
    ADD_FAILURE() << "read";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()), "larger than 100 bytes");
  }
}

TEST(ReadSmallPrivateFile, AFileOfAnotherUserIsNotRead) {
  const testing_support::TempDir dir;
  const std::string path = dir.write("state.json", "{}");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // Root can open the file whoever owns it, and mode 0600 has no forbidden bits, so the comparison
  // of the owner with the effective user is the only check left to refuse it.
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  try {
    readSmallPrivateFile(path, 100);
    ADD_FAILURE() << "read";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()), "owned by another user");
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A file that holds a secret: read only when no one but its owner may read
// it; a link the user made to such a file is followed.
TEST(ReadOwnerOnlyFile, OnlyAFileNoOneElseMayRead) {
  const testing_support::TempDir dir;
  const std::string path = dir.path() + "/password.txt";
  const std::string target = dir.write("target", "s3cret\n");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  struct Case {
    const char* name;
    mode_t mode;  // of the file at the path
    bool linked;  // a link to `target` instead
    std::optional<std::string> bytes = {};  // none: fails with `error`
    std::string error = {};
  };
  // Here the mask is 0077, all rights of group and others: 0640 leaves 0040, 0604 leaves 0004, and
  // 0601 leaves 0001, which is refused as "readable" though it grants no reading. The linked case
  // has mode 0 because its branch never applies the mode.
  const Case cases[] = {
      {.name = "mode 0600", .mode = 0600, .linked = false, .bytes = "pw\n"},
      {.name = "mode 0400", .mode = 0400, .linked = false, .bytes = "pw\n"},
      {.name = "readable by the group", .mode = 0640, .linked = false, .error = "readable by others"},
      {.name = "readable by all", .mode = 0604, .linked = false, .error = "readable by others"},
      {.name = "executable by others", .mode = 0601, .linked = false, .error = "readable by others"},
      {.name = "a link to a file of mode 0600", .mode = 0, .linked = true, .bytes = "s3cret\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Creating a link fails when something already stands at the path, so the previous case's file
    // has to go first.
    std::filesystem::remove_all(path);
    if (c.linked) {
      // The open follows the link, so fstat reports the target's mode 0600 and owner, not those of
      // the link.
      std::filesystem::create_symlink(target, path);
    } else {
      dir.write("password.txt", "pw\n");
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    if (c.bytes) {
      EXPECT_EQ(readOwnerOnlyFile(path, 100), *c.bytes);
      continue;
    }
    try {
      readOwnerOnlyFile(path, 100);
      ADD_FAILURE() << "read";
    } catch (const FileSystemError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace platform
