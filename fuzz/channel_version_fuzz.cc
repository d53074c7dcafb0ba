// What a player says it holds (the /query/apps body) and what a package's
// manifest says, as the install reads them: strict decoding (a reply that is
// not UTF-8 counts as none), readApps, readManifest, parseVersion and the
// verdict of the two. The input is split at its first NUL: the apps reply,
// then the manifest text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/errors.h"
#include "platform/utf8.h"
#include "roku/versions/channel_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view manifest =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  std::string apps;
  try {
    apps = platform::utf8::decodeStrict(input.substr(0, nul));
  } catch (const platform::Failure&) {
    apps.clear();  // the client gives none for such a reply
  }

  // A version written out parses back to itself; parsing is all or nothing.
  if (const auto v = roku::parseVersion(input.substr(0, nul))) {
    FUZZ_CHECK(roku::parseVersion(v->text()) == v, v->text());
  }

  const roku::AppsReading reading = roku::readApps(apps);
  FUZZ_CHECK(!reading.dev || reading.known, "a dev entry without an <apps> document");
  if (reading.dev) {
    FUZZ_CHECK(reading.dev->version == roku::parseVersion(reading.dev->versionText),
               reading.dev->versionText);
  }
  const roku::ManifestFacts facts = roku::readManifest(manifest);
  FUZZ_CHECK(!facts.title || !facts.title->empty(), "an empty title");

  for (const bool before : {false, true}) {
    const roku::VersionVerdict v = roku::judgeVersions(reading, facts, before);
    FUZZ_CHECK(v.sentence.has_value() == reading.known, "a sentence only when something is known");
    FUZZ_CHECK(v.question.has_value() == (v.standing == roku::VersionStanding::same ||
                                          v.standing == roku::VersionStanding::newer),
               "a question only for the same or a newer version");
    if (v.standing == roku::VersionStanding::older) {
      FUZZ_CHECK(*reading.dev->version < *facts.version, "older");
    }
    if (v.standing == roku::VersionStanding::newer) {
      FUZZ_CHECK(*facts.version < *reading.dev->version, "newer");
    }
    const roku::VersionVerdict held = roku::judgeInstalled(reading, before);
    FUZZ_CHECK(!held.question, "no question before the package is at hand");
  }
  return 0;
}
