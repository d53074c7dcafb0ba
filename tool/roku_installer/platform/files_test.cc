// Replacing a file whole, and where the user's state lives.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/errors.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// Sets (or, with none, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string before the change, since setenv may invalidate the
  // pointer getenv returned. The name is kept only as a pointer and must outlive this object, as
  // the literals used here do.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left as an empty string.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(StateHome, XdgStateHomeWhenAbsoluteElseHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> state;
  };
  // An empty value does not start with '/', so it falls back to HOME just as a relative or unset
  // one does.
  const Case cases[] = {
      {.xdg = "/var/state", .home = "/home/ann", .state = "/var/state"},
      {.xdg = "relative/state", .home = "/home/ann", .state = "/home/ann/.local/state"},
      {.xdg = "", .home = "/home/ann", .state = "/home/ann/.local/state"},
      {.xdg = std::nullopt, .home = "/home/ann", .state = "/home/ann/.local/state"},
      {.xdg = std::nullopt, .home = "not/absolute", .state = std::nullopt},
      {.xdg = std::nullopt, .home = std::nullopt, .state = std::nullopt},
  };
  for (const Case& c : cases) {
    // Both stay in force until the end of this pass, then restore the environment before the next
    // case.
    const ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(stateHome(), c.state) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST(ReplaceFile, MakesTheFoldersAndReplacesWholeWithMode0600) {
  const testing_support::TempDir dir;
  const std::string path = dir.path() + "/a/b/players.json";

  // The first content has 33 characters and the second 6, so overwriting in place without
  // truncating would leave a tail that the comparison below catches.
  replaceFile(path, "first, and longer than the second");
  replaceFile(path, "second");

  EXPECT_EQ(readFile(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir.path() + "/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // One entry means that both temporary files were renamed away and only the final file remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/a/b"),
                          std::filesystem::directory_iterator{}),
            1);

  // A folder in the way fails, leaving no temporary file behind.
  std::filesystem::create_directories(dir.path() + "/c/players.json");
  // Renaming a file over a folder fails only after the temporary file has been written, so this
  // exercises the removal on that late path. The one entry left is the folder itself.
  EXPECT_THROW(replaceFile(dir.path() + "/c/players.json", "x"), FileSystemError);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/c"),
                          std::filesystem::directory_iterator{}),
            1);
}

}  // namespace
}  // namespace platform
