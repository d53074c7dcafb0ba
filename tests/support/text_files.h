// Small text helpers for tests: a whole file as text, and replacing every
// occurrence of a placeholder.
#pragma once

#include <string>

namespace testing_support {

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

std::string replaceAll(std::string text, const std::string& from, const std::string& to);

}  // namespace testing_support
