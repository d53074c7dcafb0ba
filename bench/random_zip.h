// A channel-sized test package for the benchmarks: `mib` MiB of random bytes
// (the same each run) that begin like a zip archive.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace bench {

inline void writeRandomZip(const std::string& file, long mib) {
  std::ofstream out(file, std::ios::binary);
  std::mt19937_64 random(42);
  std::string block(1 << 20, '\0');
  for (long i = 0; i < mib; ++i) {
    for (std::size_t j = 0; j < block.size(); j += 8) {
      const std::uint64_t r = random();
      std::memcpy(&block[j], &r, 8);
    }
    if (i == 0) block.replace(0, 4, "PK\x03\x04", 4);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace bench
