// The player's debug console as installWithLog reads it: the bytes arrive in
// chunks of any size, each chunk is decoded leniently by itself and appended,
// and consoleErrors picks the lines. The chunking is drawn from the input's
// own hash, so every input always gets the same one.
//
// Both steps are checked against plain reimplementations: the WHATWG UTF-8
// decoder (maximal subparts become U+FFFD) and the line rules of
// consoleErrors.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/errors.h"
#include "platform/utf8.h"
#include "roku/player/console_capture.h"

namespace {

// The UTF-8 decoder of the WHATWG Encoding standard, step by step.
std::string whatwgDecode(std::string_view bytes) {
  std::string out;
  std::uint32_t cp = 0;
  int needed = 0;
  int seen = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (b <= 0x7F) {
        out += static_cast<char>(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x07;
      } else {
        platform::utf8::append(out, 0xFFFD);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The byte is read again as the start of something new.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      platform::utf8::append(out, 0xFFFD);
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      platform::utf8::append(out, cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) platform::utf8::append(out, 0xFFFD);
  return out;
}

std::size_t codePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

std::string firstCodePoints(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80 && count++ == n) {
      return std::string(text.substr(0, i));
    }
  }
  return std::string(text);
}

// consoleErrors as its rules read. The text is cut into lines at CR LF, at a
// lone CR and at a lone LF; each line is trimmed, and a line that is empty
// once trimmed is blank. A line that mentions an error word (ASCII letters
// without regard to case) and does not begin with "Note:" starts a block; the
// lines right after a block's line that begin with white space or with "---"
// (and are not blank) belong to it; anything else ends it. The blocks' lines,
// each once, cut to 220 code points and "..."; with none, the last 8 lines
// that are not blank; at most the last 12; joined with "\n".
std::string referenceConsoleErrors(std::string_view text) {
  struct Line {
    std::string trimmed;
    bool indented = false;
  };
  std::vector<Line> lines;
  std::string current;
  auto flush = [&] {
    Line line;
    line.indented = !current.empty() && fuzz::isSpace(current.front());
    std::size_t b = 0, e = current.size();
    while (b < e && fuzz::isSpace(current[b])) ++b;
    while (e > b && fuzz::isSpace(current[e - 1])) --e;
    line.trimmed = current.substr(b, e - b);
    lines.push_back(line);
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      flush();
      ++i;
    } else if (text[i] == '\r' || text[i] == '\n') {
      flush();
    } else {
      current += text[i];
    }
  }
  flush();

  static const std::vector<std::string> words = {"error", "fail",      "compil",
                                                 "pkg:/", "not found", "undefined"};
  std::vector<std::string> chosen;
  std::set<std::string> seen;
  bool inBlock = false;
  for (const Line& line : lines) {
    const std::string& t = line.trimmed;
    const bool blank = t.empty();
    const bool belongs = inBlock && !blank && (line.indented || t.rfind("---", 0) == 0);
    bool about = false;
    if (!belongs && t.rfind("Note:", 0) != 0) {
      const std::string lower = fuzz::lowerAscii(t);
      for (const std::string& w : words) about = about || lower.find(w) != std::string::npos;
    }
    inBlock = belongs || about;
    if (!inBlock || !seen.insert(t).second) continue;
    chosen.push_back(codePoints(t) > 220 ? firstCodePoints(t, 220) + "..." : t);
  }
  if (chosen.empty()) {
    std::vector<std::string> shown;
    for (const Line& line : lines) {
      if (!line.trimmed.empty()) shown.push_back(line.trimmed);
    }
    for (std::size_t i = shown.size() > 8 ? shown.size() - 8 : 0; i < shown.size(); ++i) {
      chosen.push_back(shown[i]);
    }
  }
  if (chosen.size() > 12) chosen.erase(chosen.begin(), chosen.end() - 12);
  std::string out;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (i > 0) out += '\n';
    out += chosen[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // FNV-1a of the input seeds a xorshift generator for the chunk sizes; the
  // largest chunk is 1, 2, 3, 4, 7, 16, 64 or 4096 bytes.
  std::uint64_t state = 1469598103934665603ull;
  for (char c : bytes) state = (state ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  fuzz::Xorshift next(state);
  static constexpr std::size_t kMaxChunk[] = {1, 2, 3, 4, 7, 16, 64, 4096};
  const std::size_t maxChunk = kMaxChunk[next() % 8];

  std::string console;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min<std::size_t>(1 + next() % maxChunk, bytes.size() - at);
    const std::string_view chunk = bytes.substr(at, n);
    const std::string decoded = platform::utf8::decodeLenient(chunk);
    FUZZ_CHECK(decoded == whatwgDecode(chunk), "lenient decoding of a chunk");
    console += decoded;
    at += n;
  }

  const std::string whole = platform::utf8::decodeLenient(bytes);
  FUZZ_CHECK(whole == whatwgDecode(bytes), "lenient decoding of the whole");
  FUZZ_CHECK(platform::utf8::isValid(whole) && platform::utf8::isValid(console), "invalid text");
  FUZZ_CHECK(platform::utf8::decodeLenient(whole) == whole, "lenient decoding is not idempotent");
  const bool valid = platform::utf8::isValid(bytes);
  FUZZ_CHECK(valid == (whole == bytes), "isValid disagrees with lenient decoding");
  bool strictOk = true;
  try {
    FUZZ_CHECK(platform::utf8::decodeStrict(bytes) == bytes, "strict decoding changed the text");
  } catch (const platform::FormatError&) {
    strictOk = false;
  }
  FUZZ_CHECK(strictOk == valid, "strict decoding disagrees with isValid");

  const std::string errors = roku::consoleErrors(console);
  FUZZ_CHECK(errors == referenceConsoleErrors(console), "consoleErrors differs from its rules");
  FUZZ_CHECK(platform::utf8::isValid(errors), "consoleErrors gave invalid UTF-8");
  return 0;
}
