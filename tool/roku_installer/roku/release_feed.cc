/*
 * Picks the channel package to download out of the feed's JSON text and makes a first quick check
 * of the downloaded bytes. pickRokuAsset() walks releases and their assets in feed order and
 * passes over entries of the wrong shape, so only text that does not parse is an error.
 */
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "platform/errors.h"
#include "roku/release_download.h"

namespace roku {
namespace {

constexpr std::string_view kRokuSuffix = "-roku.zip";

// A feed value as text: a string as it is, missing or null as "null", any
// other value in its JSON form.
std::string asText(const boost::json::object& object, std::string_view key) {
  const auto it = object.find(key);
  // An asset without an address is thus still picked; the download refuses "null" later because it
  // is no absolute URL.
  if (it == object.end() || it->value().is_null()) return "null";
  if (const boost::json::string* s = it->value().if_string()) return std::string(*s);
  return boost::json::serialize(it->value());
}

bool isRokuAsset(const boost::json::object& asset) {
  const auto name = asset.find("name");
  if (name == asset.end()) return false;
  const boost::json::string* text = name->value().if_string();
  // The length test must come first: for a shorter name the unsigned subtraction would wrap and
  // substr() would throw. "app-roku.zip" has 12 characters, so the 9 from index 3 on are compared,
  // case included.
  return text && text->size() >= kRokuSuffix.size() &&
         std::string_view(*text).substr(text->size() - kRokuSuffix.size()) == kRokuSuffix;
}

}  // namespace

std::optional<ReleaseAsset> pickRokuAsset(std::string_view feed) {
  boost::json::parse_options options;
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
    // Just a boolean true hides a release; a missing "draft" or the string "true" leaves it
    // eligible.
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
      // isRokuAsset() has made sure that the name is there and a string, so at() and get_string()
      // cannot fail here.
      return ReleaseAsset{std::string(asset->at("name").get_string()), asText(*release, "tag_name"),
                          asText(*asset, "browser_download_url")};
    }
  }
  return std::nullopt;
}

bool looksLikeZip(std::string_view bytes) {
  return bytes.size() > 4 && bytes[0] == 'P' && bytes[1] == 'K';
}

}  // namespace roku
