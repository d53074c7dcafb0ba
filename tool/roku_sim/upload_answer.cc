/*
 * Chooses the status, page and console lines that answer an upload to the installer. The checks
 * run in a fixed order and the first that applies ends the work: the form, the rejected ways, a
 * custom outcome, the update check, the package itself, then the install outcome. Nothing is
 * stored here; the caller learns from the returned answer whether the package counts as installed.
 */
#include "roku_sim/upload_answer.h"

#include <algorithm>

#include "roku_sim/channel_zip.h"
#include "roku_sim/pages.h"

namespace sim {
namespace {

constexpr std::string_view kIdenticalMessage = "Identical to previous version -- not replacing.";
constexpr std::string_view kInstalledMessage = "Install Success.";
constexpr std::string_view kUpdateCheckMessage = "Failed to check for software update.";
constexpr int kUpdateCheckStatus = 577;

// An unset field matches anything, so a WayMatch with no field set rejects every well-formed
// upload.
bool matches(const WayMatch& w, const UploadForm& form) {
  return (!w.mysubmit || *w.mysubmit == form.mysubmit) && (!w.passwd || *w.passwd == form.passwd) &&
         (!w.contentType || *w.contentType == form.fileContentType);
}

UploadAnswer page(const PlayerConfig& config, int status, const std::vector<PageMessage>& messages) {
  return {.status = status, .body = installerPage(config.pageFormat, messages)};
}

}  // namespace

UploadAnswer answerUpload(const PlayerConfig& config, const UploadForm& form,
                          const std::optional<std::string>& installedMd5) {
  if (!form.parsed || !form.hasFile || (form.mysubmit != "Install" && form.mysubmit != "Replace")) {
    return {.status = 400, .body = badRequestPage()};
  }
  if (std::any_of(config.rejectedWays.begin(), config.rejectedWays.end(),
                  [&](const WayMatch& w) { return matches(w, form); })) {
    return {.status = 400, .body = config.rejectedWayPage.value_or(badRequestPage())};
  }
  // Comes before the update check and the package check, so a custom answer is given even for a
  // bad package.
  if (config.outcome == Outcome::custom) return {.status = config.customStatus, .body = config.customBody};

  switch (config.updateCheck) {
    case UpdateCheck::done: break;
    case UpdateCheck::duePage: return page(config, 200, {{std::string(kUpdateCheckMessage), true}});
    case UpdateCheck::dueStatus: return page(config, kUpdateCheckStatus, {});
  }

  // Stays the first message on every page built from here on, failures included.
  std::vector<PageMessage> messages{{receivedMessage(form.file.size()), false}};
  if (const PackageVerdict verdict = judgePackage(form.file); verdict != PackageVerdict::good) {
    messages.push_back({std::string(verdictSentence(verdict)), true});
    return page(config, config.outcomeStatus, messages);
  }
  Outcome outcome = config.outcome;
  if (outcome == Outcome::automatic) {
    // With nothing installed, the empty optional equals no MD5, so the upload counts as new. An
    // outcome other than automatic skips this comparison.
    outcome = installedMd5 == form.fileMd5 ? Outcome::identical : Outcome::installed;
  }
  switch (outcome) {
    case Outcome::installed: {
      messages.push_back({std::string(kInstalledMessage), false});
      UploadAnswer answer = page(config, config.outcomeStatus, messages);
      answer.consoleLines = config.consoleSuccessLines;
      // Set in this branch alone.
      answer.installs = true;
      return answer;
    }
    case Outcome::identical:
      messages.push_back({std::string(kIdenticalMessage), true});
      return page(config, config.outcomeStatus, messages);
    // Any other outcome is shown as a failure with the configured message and console lines.
    default: {
      messages.push_back({config.failureMessage, true});
      UploadAnswer answer = page(config, config.outcomeStatus, messages);
      answer.consoleLines = config.consoleFailureLines;
      return answer;
    }
  }
}

}  // namespace sim
