// What the simulated installer answers to an upload whose Digest answer was
// right: decided from the settings, the form and the player's state alone,
// without any input or output, so that the caller records and delivers it.
//
// In order: a form the installer cannot take gets 400; a way the settings
// reject gets 400 with the rejected-way page; the custom outcome answers as
// set; a due update check refuses (the page, or 577); a package that a
// player would not unpack or compile gets the player's refusal
// (channel_zip.h); then the configured outcome applies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roku_sim/simulated_player.h"

namespace sim {

struct UploadForm {
  bool parsed = false;
  bool hasFile = false;
  std::string mysubmit;  // the first "mysubmit" field's value
  bool passwd = false;   // whether a "passwd" field came
  std::string fileContentType;
  std::string_view file;
  std::string fileMd5;
};

struct UploadAnswer {
  int status = 200;
  std::string body;  // HTML
  // Printed on the debug console.
  std::vector<std::string> consoleLines{};
  // The package becomes the installed one.
  bool installs = false;
};

UploadAnswer answerUpload(const PlayerConfig& config, const UploadForm& form,
                          const std::optional<std::string>& installedMd5);

}  // namespace sim
