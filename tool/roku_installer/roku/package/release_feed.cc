/*
 * Picks the channel zip to download from the release feed's JSON, and judges the downloaded bytes
 * by what the feed published. pickRokuAsset takes releases and assets in feed order and stops at
 * the first match, so the feed's order decides which release is used. Entries of another shape are
 * skipped, and unusable values become "null" or none, while a parse error throws FormatError. The
 * size and digest it stores are what matchesRelease later compares.
 */
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "roku/package/release_download.h"

namespace roku {
namespace {

constexpr std::string_view kRokuSuffix = "-roku.zip";

// A feed value as text: a string as it is, missing or null as "null", any
// other value in its JSON form.
std::string asText(const boost::json::object& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->value().is_null()) return "null";
  if (const boost::json::string* s = it->value().if_string()) return std::string(*s);
  // A number 7 comes out as "7", so an odd tag does not fail the whole feed.
  return boost::json::serialize(it->value());
}

bool isRokuAsset(const boost::json::object& asset) {
  const auto name = asset.find("name");
  if (name == asset.end()) return false;
  const boost::json::string* text = name->value().if_string();
  // The length is compared first because the subtraction is unsigned and would wrap on a shorter
  // name. "a-roku.zip" has 10 characters, the suffix 9, so the comparison starts at 1. Case
  // matters.
  return text && text->size() >= kRokuSuffix.size() &&
         std::string_view(*text).substr(text->size() - kRokuSuffix.size()) == kRokuSuffix;
}

// "sha256:" and 64 hex digits, in either case, as 64 lower-case digits;
// anything else (another algorithm, another length, not text) is none.
std::optional<std::string> sha256Of(const boost::json::object& asset) {
  constexpr std::string_view kPrefix = "sha256:";
  const auto it = asset.find("digest");
  if (it == asset.end()) return std::nullopt;
  const boost::json::string* text = it->value().if_string();
  if (!text || text->size() != kPrefix.size() + 64 || !text->starts_with(kPrefix)) {
    return std::nullopt;
  }
  std::string digits(text->subview().substr(kPrefix.size()));
  for (char& c : digits) {
    // Lower-cased before the range test, as matchesRelease compares the digits as plain text.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digits;
}

// A whole, non-negative number of bytes; anything else is none.
std::optional<std::uint64_t> sizeOf(const boost::json::object& asset) {
  const auto it = asset.find("size");
  if (it == asset.end()) return std::nullopt;
  if (const std::uint64_t* u = it->value().if_uint64()) return *u;
  // The parser stores a whole number as int64 when it fits and as uint64 only above that, so
  // ordinary sizes arrive here. A number written as 1024.0 is a double and counts as none.
  if (const std::int64_t* i = it->value().if_int64(); i && *i >= 0) {
    return static_cast<std::uint64_t>(*i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ReleaseAsset> pickRokuAsset(std::string_view feed) {
  boost::json::parse_options options;
  // Raises the library's default depth of 32; deeper nesting than this is a parse error.
  options.max_depth = 1000;
  boost::system::error_code ec;
  const boost::json::value document = boost::json::parse(feed, ec, {}, options);
  if (ec) throw platform::FormatError(ec.message());

  const boost::json::array* releases = document.if_array();
  if (!releases) return std::nullopt;
  for (const boost::json::value& entry : *releases) {
    const boost::json::object* release = entry.if_object();
    if (!release) continue;
    const auto draft = release->find("draft");
    // Only a boolean true marks a draft; a missing value or the text "true" does not.
    if (draft != release->end() && draft->value().is_bool() && draft->value().get_bool()) {
      continue;
    }
    const auto assets = release->find("assets");
    if (assets == release->end()) continue;
    const boost::json::array* list = assets->value().if_array();
    if (!list) continue;
    for (const boost::json::value& item : *list) {
      const boost::json::object* asset = item.if_object();
      if (!asset || !isRokuAsset(*asset)) continue;
      // isRokuAsset has already found the name to be a string, so this access cannot throw. The
      // tag belongs to the release, not to the asset.
      return ReleaseAsset{std::string(asset->at("name").get_string()), asText(*release, "tag_name"),
                          asText(*asset, "browser_download_url"), sha256Of(*asset),
                          sizeOf(*asset)};
    }
  }
  return std::nullopt;
}

bool looksLikeZip(std::string_view bytes) {
  return bytes.size() > 4 && bytes[0] == 'P' && bytes[1] == 'K';
}

// The length comes separately because `head` may hold as few as the first four bytes of a long
// download.
bool looksLikeZip(std::string_view head, std::uint64_t size) {
  return size > 4 && head.starts_with("PK");
}

bool matchesRelease(const ReleaseAsset& asset, std::string_view bytes) {
  return matchesRelease(asset, bytes.size(),
                        platform::crypto::hex(platform::crypto::sha256(bytes)));
}

bool matchesRelease(const ReleaseAsset& asset, std::uint64_t size, std::string_view sha256) {
  if (asset.size && *asset.size != size) return false;
  // Without a published digest, a matching or unpublished size is enough.
  return !asset.sha256 || sha256 == *asset.sha256;
}

}  // namespace roku
