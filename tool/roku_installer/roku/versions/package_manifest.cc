/*
 * Unpacks the manifest entry and parses it; an entry that cannot be had gives empty facts.
 */
#include "roku/versions/package_manifest.h"

#include "platform/zip_entry.h"

namespace roku {

ManifestFacts packageManifest(std::string_view zip) {
  const auto text = platform::zipEntry(zip, "manifest", kManifestLimit);
  if (!text) return {};
  return readManifest(*text);
}

}  // namespace roku
