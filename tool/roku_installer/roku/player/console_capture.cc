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

struct ConsoleLine {
  std::string_view text;  // trimmed
  bool indented;          // began with white space
};

// The text cut at every CR LF, CR and LF, each piece trimmed; an empty piece is
// kept as an empty line (it ends a block).
std::vector<ConsoleLine> consoleLines(std::string_view text) {
  std::vector<ConsoleLine> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    const bool indented = !line.empty() && isSpace(line.front());
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    lines.push_back({line, indented});
    // CR LF is one line break; any other CR or LF is one too.
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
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
  const std::vector<ConsoleLine> lines = consoleLines(text);

  std::vector<std::string> chosen;
  std::unordered_set<std::string_view> seen;
  // The player prints the cause of an error on the lines after it, which
  // begin with "---" or white space and need not hold any of the words
  // ("--- Line 2: Unknown attribute ..."): they belong to the error's block.
  bool inBlock = false;
  for (const ConsoleLine& line : lines) {
    const std::string_view text = line.text;
    const bool continues = inBlock && !text.empty() &&
                           (line.indented || text.substr(0, 3) == "---");
    // Notes are the player's chatter ("Note: Translation file loaded:
    // pkg:/..."), never the cause.
    const bool starts = !continues && text.substr(0, 5) != "Note:" &&
                        boost::regex_search(text.begin(), text.end(), about);
    inBlock = continues || starts;
    if (!inBlock || !seen.insert(text).second) continue;
    if (platform::utf8::length(text) > kMaxLineLength) {
      chosen.push_back(std::string(platform::utf8::prefix(text, kMaxLineLength)) + "...");
    } else {
      chosen.emplace_back(text);
    }
  }

  if (chosen.empty()) {
    std::vector<std::string_view> shown;
    for (const ConsoleLine& line : lines) {
      if (!line.text.empty()) shown.push_back(line.text);
    }
    const std::size_t from = shown.size() > kFallbackLines ? shown.size() - kFallbackLines : 0;
    for (std::size_t i = from; i < shown.size(); ++i) chosen.emplace_back(shown[i]);
  } else if (chosen.size() > kMaxChosen) {
    chosen.erase(chosen.begin(), chosen.end() - kMaxChosen);
  }
  return join(chosen);
}

}  // namespace roku
