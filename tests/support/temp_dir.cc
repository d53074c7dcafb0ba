// What TempDir does the same on every system: removing the folder and
// writing files into it. Making the folder is temp_dir_posix.cc's (mkdtemp)
// or temp_dir_windows.cc's.
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  const std::string full = path_ + "/" + name;
  std::ofstream out(full, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

}  // namespace testing_support
