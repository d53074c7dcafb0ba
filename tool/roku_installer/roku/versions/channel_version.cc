/*
 * Turns outside text into facts, then facts into words. readApps scans a /query/apps body and
 * readManifest a manifest; judgeVersions weighs the two results, judgeInstalled the first alone.
 * Versions from both sides go through the same digit parser, so they meet as numbers. The XML is
 * searched for the few tags needed, not parsed as a document. Text that does not fit leaves an
 * optional empty or `known` false, and the verdicts build on that.
 */
#include "roku/versions/channel_version.h"

#include <array>
#include <cstddef>

#include "roku/ascii_text.h"

namespace roku {
namespace {

using internal::isSpace;
using internal::trimmed;

// A run of 1 to 9 decimal digits, nothing else.
std::optional<std::uint32_t> number(std::string_view text) {
  // Nine digits reach at most 999999999, below the 4294967295 that 32 bits hold, so the loop needs
  // no overflow check. Leading zeros count towards the nine. Empty text is refused here because
  // the loop would make it 0.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

// &amp; &lt; &gt; &quot; &apos; and numeric references below 128; any
// other reference stays as it is.
std::string decodeReferences(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      // Decoded output is not scanned again: "&amp;lt;" becomes "&lt;", not "<".
      for (const auto& [name, c] : kNamed) {
        if (text.substr(i, name.size()) == name) {
          out.push_back(c);
          i += name.size();
          replaced = true;
          break;
        }
      }
      if (!replaced && text.substr(i, 2) == "&#") {
        const std::size_t semi = text.find(';', i);
        // Room for "&#", up to three digits and ";". In "&#39;" the semicolon is 4 past the "&",
        // so the two digits between give 39, an apostrophe. Hexadecimal forms such as "&#x27;"
        // fail in number() and stay as written.
        if (semi != std::string_view::npos && semi - i <= 5) {
          // Codes below 32 are control characters and stay undecoded; codes below 128 are a single
          // byte in UTF-8, so one char holds them.
          if (const auto code = number(text.substr(i + 2, semi - i - 2)); code && *code < 128 &&
                                                                           *code >= 32) {
            out.push_back(static_cast<char>(*code));
            i = semi + 1;
            replaced = true;
          }
        }
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// The value of attribute `name` in the inside of a start tag (after its
// element name), quoted with " or '; none when absent or unquoted.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos;
       at = tag.find(name, at + 1)) {
    // White space must come before the name, or "id" would be found at the end of "appid".
    if (at == 0 || !isSpace(tag[at - 1])) continue;
    std::size_t i = at + name.size();
    while (i < tag.size() && isSpace(tag[i])) ++i;
    // The name was only the beginning of a longer one, or has no value; a later match may still be
    // the attribute.
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return std::nullopt;
    const char quote = tag[i];
    // Only the quote that opened the value closes it, so the other kind may stand inside.
    const std::size_t end = tag.find(quote, i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(i + 1, end - i - 1);
  }
  return std::nullopt;
}

// Where an element named `name` starts at or after `from`: "<name" followed
// by white space, ">" or "/".
std::size_t elementStart(std::string_view text, std::string_view name, std::size_t from) {
  const std::string open = "<" + std::string(name);
  for (std::size_t at = text.find(open, from); at != std::string_view::npos;
       at = text.find(open, at + 1)) {
    const std::size_t next = at + open.size();
    // The character after the name tells "<app " from "<apps>": without this check the list's own
    // tag would count as an entry.
    if (next < text.size() && (isSpace(text[next]) || text[next] == '>' || text[next] == '/')) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string ChannelVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

std::optional<ChannelVersion> parseVersion(std::string_view text) {
  // Only the ends are trimmed. White space beside an inner dot stays in its part, and number()
  // refuses it.
  text = trimmed(text);
  std::array<std::uint32_t, 3> parts{};
  std::size_t count = 0;
  while (true) {
    if (count == parts.size()) return std::nullopt;
    const std::size_t dot = text.find('.');
    // With no dot left, this takes the whole rest. "1.5" gives 1, then 5, and stops; "1." leaves
    // an empty second part, which is refused.
    const auto part = number(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return ChannelVersion{parts[0], parts[1], parts[2]};
}

ManifestFacts readManifest(std::string_view text) {
  std::optional<std::string_view> title, major, minor, build;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // The last line may lack its newline; the whole rest is then consumed, which ends the loop.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, eq));
    // Split at the first "=", so further ones belong to the value.
    const std::string_view value = trimmed(line.substr(eq + 1));
    auto take = [&](std::string_view name, std::optional<std::string_view>& into) {
      // An empty value also takes the place: "title=" followed by "title=A" leaves no title.
      if (key == name && !into) into = value;
    };
    take("title", title);
    take("major_version", major);
    take("minor_version", minor);
    take("build_version", build);
  }
  ManifestFacts facts;
  if (title && !title->empty()) facts.title = std::string(*title);
  if (major) {
    const auto a = number(*major);
    // Absent and unreadable differ: a missing minor is 0, but "minor_version=x" gives none and so
    // voids the whole version.
    const auto b = minor ? number(*minor) : std::optional<std::uint32_t>(0);
    const auto c = build ? number(*build) : std::optional<std::uint32_t>(0);
    if (a && b && c) facts.version = ChannelVersion{*a, *b, *c};
  }
  return facts;
}

AppsReading readApps(std::string_view body) {
  AppsReading reading;
  const std::size_t start = elementStart(body, "apps", 0);
  if (start == std::string_view::npos) return reading;
  const std::size_t startEnd = body.find('>', start);
  if (startEnd == std::string_view::npos) return reading;
  // A list cut short is no list: a channel missing from it may be in the
  // part that never came, and "not on this Roku" would be a guess.
  const bool empty = body[startEnd - 1] == '/';
  // For "<apps/>" the list ends at its own ">", so the search below finds no entry and the reading
  // is known but empty.
  const std::size_t end = empty ? startEnd : body.find("</apps>", startEnd);
  if (end == std::string_view::npos) return reading;
  reading.known = true;
  // Entries are looked for only before the end of the list.
  body = body.substr(0, end);
  for (std::size_t at = elementStart(body, "app", 0); at != std::string_view::npos;
       at = elementStart(body, "app", at + 1)) {
    const std::size_t close = body.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view tag = body.substr(at + 4, close - at - 4);
    if (attribute(tag, "id") != std::optional<std::string_view>("dev")) continue;
    const std::size_t end = body.find("</app>", close);
    if (end == std::string_view::npos) break;
    InstalledChannel dev;
    // Decoded first, then trimmed, so white space written as a reference, such as "&#32;", also
    // goes from the ends.
    dev.name = std::string(trimmed(decodeReferences(body.substr(close + 1, end - close - 1))));
    dev.versionText = std::string(trimmed(decodeReferences(attribute(tag, "version").value_or(""))));
    // The text is kept even when it does not parse, so a verdict can still show a version like
    // "beta".
    dev.version = parseVersion(dev.versionText);
    reading.dev = std::move(dev);
    break;
  }
  return reading;
}

VersionVerdict judgeVersions(const AppsReading& apps, const ManifestFacts& package,
                             bool installedBefore) {
  VersionVerdict v;
  // Set before the early return: an unknown verdict still carries the package's version.
  v.package = package.version;
  if (!apps.known) return v;
  v.installed = apps.dev;
  const std::string packageVersion = package.version ? package.version->text() : "";

  if (!apps.dev) {
    if (installedBefore) {
      v.standing = VersionStanding::noLonger;
      v.sentence =
          "VelvetCast is no longer on this Roku (a system update or a reset removes channels "
          "added this way). Installing it again" +
          (package.version ? " (" + packageVersion + ")." : std::string("."));
    } else {
      v.standing = VersionStanding::notInstalled;
      v.sentence = "VelvetCast is not on this Roku yet." +
                   (package.version ? " Installing " + packageVersion + "." : std::string());
    }
    return v;
  }

  const InstalledChannel& dev = *apps.dev;
  const std::string what =
      dev.versionText.empty() ? dev.name : dev.name + " " + dev.versionText;
  // Names are compared before versions, since numbers of two different channels say nothing about
  // each other.
  if (!package.title || dev.name != *package.title) {
    v.standing = VersionStanding::other;
    v.sentence = "This Roku has another channel added this way (" + what +
                 "); VelvetCast takes its place.";
    return v;
  }
  // One side lacks numbers, so the player's version is shown as it was given, not in normal form.
  if (!dev.version || !package.version) {
    v.standing = VersionStanding::incomparable;
    v.sentence = dev.versionText.empty() ? std::string("This Roku has VelvetCast.")
                                         : "This Roku has VelvetCast " + dev.versionText + ".";
    if (!package.version) v.sentence->append(" This package does not say its version.");
    return v;
  }
  const std::string installed = dev.version->text();
  // The defaulted comparison goes through the fields in their declared order, major first: 1.9.0
  // is below 1.10.0 because 9 < 10. Reordering the struct's fields would change this.
  if (*dev.version < *package.version) {
    v.standing = VersionStanding::older;
    v.sentence = "This Roku has VelvetCast " + installed + ". Updating to " + packageVersion + ".";
  } else if (*dev.version == *package.version) {
    v.standing = VersionStanding::same;
    v.sentence = "This Roku already has VelvetCast " + installed + ", the newest.";
    v.question = "Install it again anyway? (y/N)";
  } else {
    v.standing = VersionStanding::newer;
    v.sentence = "This Roku has VelvetCast " + installed + ", newer than this package (" +
                 packageVersion + ").";
    v.question = "Install the older one? (y/N)";
  }
  return v;
}

// Leaves `package` and `question` empty in every case. A dev entry is named as the player gives
// it, because there is no package title to check it against.
VersionVerdict judgeInstalled(const AppsReading& apps, bool installedBefore) {
  VersionVerdict v;
  if (!apps.known) return v;
  v.installed = apps.dev;
  if (!apps.dev) {
    v.standing = installedBefore ? VersionStanding::noLonger : VersionStanding::notInstalled;
    v.sentence = installedBefore
                     ? "VelvetCast is no longer on this Roku (a system update or a reset removes "
                       "channels added this way)."
                     : "VelvetCast is not on this Roku yet.";
    return v;
  }
  const InstalledChannel& dev = *apps.dev;
  v.standing = VersionStanding::incomparable;
  v.sentence = "This Roku has " +
               (dev.versionText.empty() ? dev.name : dev.name + " " + dev.versionText) + ".";
  return v;
}

}  // namespace roku
