// The outcome of one install, and the reading of the installer's reply page.
#pragma once

#include <string>
#include <string_view>

namespace roku {

enum class InstallOutcome { installed, identical, failed, unknown };

// An immutable result: the outcome, one sentence for the user, and the
// player's console lines about a failure (empty when there are none).
class InstallResult {
 public:
  InstallResult(InstallOutcome outcome, std::string message, std::string details = {})
      : outcome_(outcome), message_(std::move(message)), details_(std::move(details)) {}

  InstallOutcome outcome() const { return outcome_; }
  const std::string& message() const { return message_; }
  const std::string& details() const { return details_; }

  // installed and identical count as success everywhere.
  bool succeeded() const {
    return outcome_ == InstallOutcome::installed || outcome_ == InstallOutcome::identical;
  }

  // The player refuses every side-load until it has checked for a software
  // update: nothing about the package, so its console has nothing to add.
  bool updateCheckDue() const {
    return outcome_ == InstallOutcome::failed && message_ == kUpdateCheckDue.message_;
  }

  // A copy with these details.
  InstallResult withDetails(std::string details) const {
    return InstallResult(outcome_, message_, std::move(details));
  }

  static const InstallResult kIdentical;
  static const InstallResult kInstalled;
  static const InstallResult kFailed;
  static const InstallResult kUnknown;
  // Refusals that the player words in ways a first-time user cannot act on.
  static const InstallResult kUpdateCheckDue;
  static const InstallResult kUnpackFailed;

 private:
  InstallOutcome outcome_;
  std::string message_;
  std::string details_;
};

}  // namespace roku
