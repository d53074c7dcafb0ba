// TempDir on Windows, which has no mkdtemp: a folder with a random name under
// the temporary folder, made only if no such folder exists yet.
#include "support/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "ri-test-%08x", static_cast<unsigned>(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) {
      path_ = (base / name).string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

}  // namespace testing_support
