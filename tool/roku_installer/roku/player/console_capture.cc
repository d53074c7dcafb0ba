#include "roku/player/console_capture.h"

#include <unordered_set>
#include <vector>

#include <boost/regex.hpp>

#include "platform/utf8.h"

namespace roku {
namespace {

constexpr std::size_t kMaxLineLength = 220;
constexpr std::size_t kMaxChosen = 12;
constexpr std::size_t kFallbackLines = 8;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The text cut at every run of CR and LF, each piece trimmed, empty pieces
// dropped.
std::vector<std::string_view> consoleLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

std::string consoleErrors(std::string_view text) {
  static const boost::regex about(R"(error|fail|compil|pkg:/|not found|undefined)",
                                  boost::regex::perl | boost::regex::icase);
  const std::vector<std::string_view> lines = consoleLines(text);

  std::vector<std::string> chosen;
  std::unordered_set<std::string_view> seen;
  for (const std::string_view line : lines) {
    if (!boost::regex_search(line.begin(), line.end(), about)) continue;
    if (!seen.insert(line).second) continue;
    if (platform::utf8::length(line) > kMaxLineLength) {
      chosen.push_back(std::string(platform::utf8::prefix(line, kMaxLineLength)) + "...");
    } else {
      chosen.emplace_back(line);
    }
  }

  if (chosen.empty()) {
    const std::size_t from = lines.size() > kFallbackLines ? lines.size() - kFallbackLines : 0;
    for (std::size_t i = from; i < lines.size(); ++i) chosen.emplace_back(lines[i]);
  } else if (chosen.size() > kMaxChosen) {
    chosen.erase(chosen.begin(), chosen.end() - kMaxChosen);
  }
  return join(chosen);
}

}  // namespace roku
