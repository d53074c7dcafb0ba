/*
 * Turns a caught failure into text for the page; the functions taking an exception_ptr rethrow it
 * to recover its type, with a fallback for what is not a std::exception.
 */
#include "ui/describe_error.h"

#include "roku/sentences/failure_sentence.h"
#include "roku/sentences/next_step.h"

namespace ui {

std::string describeError(const std::exception& failure) {
  // The page words every std::exception.
  return roku::failureSentence(failure, roku::FrontEnd::page).value_or("");
}

std::string describeError(std::exception_ptr failure) {
  try {
    // The pointer must not be null: rethrowing a null one is undefined behaviour.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return describeError(e);
  } catch (...) {
    return "Something went wrong: unknown failure";
  }
}

std::optional<std::string> describeNextStep(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return roku::nextStep(roku::failureKind(e));
  } catch (...) {
    return roku::nextStep(roku::FailureKind::other);
  }
}

}  // namespace ui
