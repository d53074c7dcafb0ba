// Files the program makes for itself and removes before it ends: a channel
// zip mended or packed from a folder on the way to the player.
//
// They live in one folder of the process's own, made on first use in the
// system's temporary folder ($TMPDIR, else /tmp; on Windows the user's
// %TEMP%) with a name no other process can guess or take beforehand; on
// POSIX the folder has mode 0700 and each file mode 0600, so only the user
// can read them. The folder and its files are removed when the program
// ends: at a normal end (std::exit or a return from main), after a failure
// that returns from main, and on an ending signal (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT), whether the program catches it (EndingSignals, endBySignal,
// the terminal's handlers while a password is typed) or not. SIGKILL and a
// crash leave them behind, in the temporary folder the system clears.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A path in the private folder for a file named `name` (a plain name, no
// slashes), to be written by the caller; registered for removal at the end.
// The same name gives the same path. Fails with FileSystemError when the
// folder cannot be made.
std::string privateTempPath(std::string_view name);

// Writes `bytes` to privateTempPath(name), replacing what was there (POSIX:
// mode 0600, a link in its place is not followed), and returns the path.
// Fails with FileSystemError.
std::string writePrivateTempFile(std::string_view name, std::string_view bytes);

// A file in the private folder written as its bytes arrive (a channel file
// that the page sends), replacing what was there under that name: on POSIX
// mode 0600, a link in its place not followed. The file stays registered
// for removal at the end; the writer only closes it. Every call fails with
// FileSystemError.
class PrivateTempWriter {
 public:
  explicit PrivateTempWriter(std::string_view name);
  ~PrivateTempWriter();
  PrivateTempWriter(const PrivateTempWriter&) = delete;
  PrivateTempWriter& operator=(const PrivateTempWriter&) = delete;

  void write(std::string_view bytes);
  // Closes the file and gives its path; nothing may be written after.
  std::string finish();

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::string path_;
};

// Removes the registered files and the folder now (later uses make them
// anew). On POSIX it makes only async-signal-safe calls, so signal handlers
// call it; it is also what runs at the program's end.
void removePrivateTempFiles();

}  // namespace platform
