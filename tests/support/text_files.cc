/*
 * Reads files byte for byte and replaces text in a copy.
 */
#include "support/text_files.h"

#include <fstream>
#include <sstream>

namespace testing_support {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // Goes on after the inserted text, so a `to` that contains `from` is not replaced again: "a" to
  // "aa" turns "aa" into "aaaa".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace testing_support
