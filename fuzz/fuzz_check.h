// Shared by the fuzz targets: a check that turns a broken property into a
// crash libFuzzer records, a small random generator and text helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Aborts with a message when `cond` does not hold; libFuzzer saves the input.
#define FUZZ_CHECK(cond, what)                                                      \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, \
                   #cond, std::string(what).c_str());                               \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace fuzz {

// White space as the program's parsers know it (the \s of their patterns).
inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Whether text is on one line, trimmed, with no run of two white-space
// characters and no white space but single spaces.
inline bool isCollapsed(std::string_view text) {
  if (text.empty()) return true;
  if (isSpace(text.front()) || isSpace(text.back())) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isSpace(text[i]) && (text[i] != ' ' || isSpace(text[i + 1]))) return false;
  }
  return true;
}

// xorshift64: the choices an input does not spell out itself (chunk sizes),
// made the same way each time the input is run.
class Xorshift {
 public:
  explicit Xorshift(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_;
};

inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace fuzz
