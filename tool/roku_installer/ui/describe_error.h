// The sentence the browser installer shows for a failure, chosen by its kind.
#pragma once

#include <exception>
#include <string>

namespace ui {

// The page's sentence of roku::failureSentence (roku/sentences/failure_sentence.h),
// which words every std::exception. Anything else thrown: "Something went
// wrong: unknown failure".
std::string describeError(const std::exception& failure);
std::string describeError(std::exception_ptr failure);

}  // namespace ui
