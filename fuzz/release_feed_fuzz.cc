// The release feed as downloadLatest reads it: strict UTF-8 decoding, then
// pickRokuAsset. Malformed UTF-8 or JSON (platform::FormatError) is an
// expected outcome.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/errors.h"
#include "platform/utf8.h"
#include "roku/package/release_download.h"

// Holds an asset picked from arbitrary bytes to fixed rules on its name, its digest and the
// encoding of its texts. Input that does not decode or parse ends the run early, as does a feed
// that yields no asset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::optional<roku::ReleaseAsset> asset;
  try {
    const std::string feed = platform::utf8::decodeStrict(body);
    asset = roku::pickRokuAsset(feed);
  } catch (const platform::FormatError&) {
    return 0;
  }
  (void)roku::looksLikeZip(body);
  if (!asset) return 0;
  FUZZ_CHECK(asset->name.ends_with("-roku.zip"), asset->name);
  FUZZ_CHECK(platform::utf8::isValid(asset->name), asset->name);
  FUZZ_CHECK(platform::utf8::isValid(asset->tag), asset->tag);
  FUZZ_CHECK(platform::utf8::isValid(asset->url), asset->url);
  // A digest may be absent; one that is present must be 64 lower-case hex digits, so 63 digits or
  // an "A" fails.
  if (asset->sha256) {
    const std::string& digest = *asset->sha256;
    FUZZ_CHECK(digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos,
               digest);
  }
  return 0;
}
