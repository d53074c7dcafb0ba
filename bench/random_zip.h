// A channel-sized test package for the benchmarks: a real channel zip
// (manifest at the top, source/main.brs) that a player takes, made `mib` MiB
// large by one stored file of random bytes (the same each run).
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace bench {

inline void writeRandomZip(const std::string& file, long mib) {
  static const std::string kManifest =
      "title=VelvetCast Benchmark\nmajor_version=1\nminor_version=0\nbuild_version=1\n";
  static const std::string kMain = "sub Main()\n    print \"benchmark\"\nend sub\n";
  std::string noise(static_cast<std::size_t>(mib) << 20, '\0');
  std::mt19937_64 random(42);
  for (std::size_t j = 0; j + 8 <= noise.size(); j += 8) {
    const std::uint64_t r = random();
    std::memcpy(&noise[j], &r, 8);
  }
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot write " + file);
  const auto add = [archive](const char* name, const std::string& bytes) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      throw std::runtime_error(std::string("cannot add ") + name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  };
  add("manifest", kManifest);
  add("source/main.brs", kMain);
  add("images/noise.bin", noise);
  if (zip_close(archive) < 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + file);
  }
}

}  // namespace bench
