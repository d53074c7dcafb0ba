// The sentence the browser installer shows for a failure, and the next step
// after it, chosen by its kind.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace ui {

// The page's sentence of roku::failureSentence (roku/sentences/failure_sentence.h),
// which words every std::exception. Anything else thrown: "Something went
// wrong: unknown failure".
std::string describeError(const std::exception& failure);
std::string describeError(std::exception_ptr failure);

// What the user can do after that sentence (roku::nextStep of the failure's
// kind); anything else thrown counts as any other failure.
std::optional<std::string> describeNextStep(std::exception_ptr failure);

}  // namespace ui
