// A secret in memory (the developer password): held by one owner, its bytes
// overwritten when it goes, so that no copy is left behind in freed memory.
//
//   Secret password(std::move(typed));   // `typed` is wiped
//   digest(password.view());
//
// A Secret is moved, never copied. Moving it wipes the source; destroying or
// assigning over it wipes its bytes. Taking a std::string wipes what the
// string leaves behind (its inline buffer when it was short).
//
// While any Secret holds a value the process is kept out of core dumps and
// of other processes' reach (Linux: PR_SET_DUMPABLE 0, restored to what it
// was once the last one goes; Windows: no such switch, nothing is done).
//
// wipe() overwrites a string's whole buffer, its spare capacity included,
// in a way the compiler does not drop, and leaves it empty. No failures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

void wipe(void* data, std::size_t size) noexcept;
void wipe(std::string& text) noexcept;

// Wipes the string when the scope ends, however it ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { wipe(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& text_;
};

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string&& text);
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();

  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  void hold();
  void release() noexcept;

  std::string text_;
  bool held_ = false;
};

// Whether the process may be dumped now (Linux; true elsewhere), for tests.
bool processDumpable();

namespace internal {
// Keeps the process out of dumps while any hold is taken; the system form.
void takeDumpHold();
void dropDumpHold() noexcept;
}  // namespace internal

}  // namespace platform
