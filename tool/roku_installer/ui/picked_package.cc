/*
 * Turns the file name the page sent into one fit to show, and words the refusal of a file that is
 * too large.
 */
#include "ui/picked_package.h"

#include "platform/utf8.h"

namespace ui::internal {

namespace {
constexpr std::size_t kMostNameCharacters = 120;
}  // namespace

std::string pickedFileName(const std::optional<std::string>& sent) {
  std::string_view name = sent ? std::string_view(*sent) : std::string_view();
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string shown = platform::utf8::displaySafe(name);
  // Cut after the replacements, so the limit counts the characters shown, and before the trimming,
  // so a space left at the cut goes too.
  shown = std::string(platform::utf8::prefix(shown, kMostNameCharacters));
  const auto first = shown.find_first_not_of(' ');
  if (first == std::string::npos) return "channel.zip";
  shown.erase(0, first);
  shown.erase(shown.find_last_not_of(' ') + 1);
  return shown;
}

std::string tooLargeToPickSentence(std::string_view name) {
  return std::string(name) +
         " is larger than 64 MB, far more than a channel; pick the channel's zip file.";
}

}  // namespace ui::internal
