#include "roku/player/parse_install_result.h"

#include <string>

#include <boost/regex.hpp>

#include "roku/player/install_page.h"

namespace roku {
namespace {

// `text` with A to Z made lower case; the rules' words are ASCII.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

InstallResult parseInstallResult(std::string_view body) {
  static const boost::regex failure(R"(install failure[^.<]*[.:]?[^.]*)",
                                    boost::regex::perl | boost::regex::icase);
  const std::string text = internal::pageText(body);
  const std::string lower = lowerAscii(text);
  const auto says = [&lower](std::string_view words) {
    return lower.find(words) != std::string::npos;
  };
  if (says("identical to previous version")) return InstallResult::kIdentical;
  if (says("install success")) return InstallResult::kInstalled;
  // Before the install failure sentence: a player may put these words after
  // it, and they tell the user more than the player's own sentence does.
  if (says("failed to check for software update")) return InstallResult::kUpdateCheckDue;
  if (says("unzip failed")) return InstallResult::kUnpackFailed;
  boost::smatch match;
  if (boost::regex_search(text, match, failure)) {
    return InstallResult(InstallOutcome::failed, internal::collapseSpaces(match.str()));
  }
  if (says("compilation failed")) return InstallResult::kFailed;
  if (says("failure")) return InstallResult::kFailed;
  return InstallResult::kUnknown;
}

}  // namespace roku
