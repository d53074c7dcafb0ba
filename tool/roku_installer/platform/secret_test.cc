/*
 * Checks that a Secret takes a password without leaving a copy behind, that wipe() clears a
 * string's whole allocation, and, on Linux, that the process cannot be dumped while a password is
 * held. The buffers of moved-from and shortened strings are read through wholeBuffer(), past their
 * size. The dump test looks at processDumpable() before, during and after nested scopes, so no
 * other Secret may be alive when it starts.
 */
#include "platform/secret.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace platform {
namespace {

// What a string's buffer holds, spare capacity included.
std::string_view wholeBuffer(const std::string& text) {
  return std::string_view(text.data(), text.capacity());
}

TEST(Secret, LeavesNothingBehindInWhatItWasTakenFrom) {
  struct Case {
    const char* name;
    std::string password;
  };
  const Case cases[] = {
      {"short, held inline", "k7Qz%vT2"},
      {"long, on the heap", "velvet-k7Qz%vT2-secret-0193-long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string typed = c.password;
    Secret first(std::move(typed));
    EXPECT_EQ(first.view(), c.password);
    // Searched without its first character: emptying a string puts a NUL there, which would hide
    // the rest of a password left behind.
    EXPECT_EQ(wholeBuffer(typed).find(c.password.substr(1)), std::string_view::npos);

    Secret second(std::move(first));
    EXPECT_EQ(second.view(), c.password);
    EXPECT_TRUE(first.empty());

    Secret third;
    third = std::move(second);
    EXPECT_EQ(third.view(), c.password);
    EXPECT_TRUE(second.empty());
  }
}

TEST(Secret, WipeClearsTheSpareCapacityToo) {
  std::string text = "a password that is long enough for the heap";
  text.resize(3);  // the rest stays in the buffer
  wipe(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(wholeBuffer(text).find_first_not_of('\0'), std::string_view::npos);
}

#if defined(__linux__)
TEST(Secret, TheProcessIsNotDumpableWhileOneIsHeld) {
  ASSERT_TRUE(processDumpable());
  {
    Secret one(std::string("first password"));
    EXPECT_FALSE(processDumpable());
    {
      Secret two(std::string("second password"));
      Secret moved(std::move(two));
      EXPECT_FALSE(processDumpable());
    }
    EXPECT_FALSE(processDumpable()) << "one is still held";
    // An empty Secret and a move from one must not upset the count of holds, or the check after
    // the scope would fail.
    Secret none;
    Secret emptied(std::move(none));
  }
  EXPECT_TRUE(processDumpable());
}
#endif

}  // namespace
}  // namespace platform
