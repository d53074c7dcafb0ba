// Reading a device-information reply (pure): the tags, the document test and
// the identity, and that the tag reading finds what the regular expression
// <N>([^<]*)</N> finds, on every short text of the pieces that matter.
#include "roku/player/device_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include <boost/regex.hpp>

namespace roku {
namespace {

// Each case reads the tag "n" and compares optionals, so an element that is there but empty ("")
// and one that is missing (nullopt) are different results.
TEST(DeviceInfoTag, TheFirstElementWithoutALessThanSignTrimmed) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> tag;
  };
  // Used both as the whole content, where trimming must eat the entire run, and between two words,
  // where the run must come back whole.
  const std::string spaces(30000, ' ');
  const Case cases[] = {
      {.name = "trimmed", .text = "<n> \t Living Room \r\n</n>", .tag = "Living Room"},
      {.name = "white space inside stays", .text = "<n>Living \n Room</n>",
       .tag = "Living \n Room"},
      {.name = "empty", .text = "<n></n>", .tag = ""},
      {.name = "only white space", .text = "<n>" + spaces + "</n>", .tag = ""},
      {.name = "a long run of spaces between words", .text = "<n> a" + spaces + "b </n>",
       .tag = "a" + spaces + "b"},
      {.name = "absent", .text = "<m>x</m>", .tag = std::nullopt},
      {.name = "another case", .text = "<N>x</N>", .tag = std::nullopt},
      {.name = "never closed", .text = "<n>x", .tag = std::nullopt},
      {.name = "a longer name is another tag", .text = "<name>x</name>", .tag = std::nullopt},
      {.name = "content with < is skipped for a later element",
       .text = "<n>a<b>c</b></n><n>second</n>", .tag = "second"},
      {.name = "an opening tag inside the content starts again", .text = "<n>a<n>b</n>",
       .tag = "b"},
      {.name = "the first of two", .text = "<n>first</n><n>second</n>", .tag = "first"},
      {.name = "references stay", .text = "<n>Tom &amp; Jerry</n>", .tag = "Tom &amp; Jerry"},
      {.name = "many opening tags without an end",
       .text = [] {
         // Builds 80000 bytes in which each content is cut short by the next "<n>". The reader
         // goes from one opening tag to the next and gives up after the last "x", where no further
         // "<" follows.
         std::string t;
         for (int i = 0; i < 20000; ++i) t += "<n>x";
         return t;
       }(),
       .tag = std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deviceInfoTag(c.text, "n"), c.tag) << c.name;
  }
}

// Short texts made of the pieces that decide a match ("<n>", "</n>", "<",
// ">", "/", "n", a letter, white space) in every order the generator meets:
// the element found, before trimming, is the expression's first match.
TEST(DeviceInfoTag, FindsWhatTheRegularExpressionFinds) {
  // The class [^<] also matches line ends, and the search gives the leftmost match, so group 1 is
  // the untrimmed content deviceInfoTag should settle on.
  const boost::regex expression("<n>([^<]*)</n>");
  // The whole tags are pieces of their own so that matches come up often; the single characters
  // can still join into a tag, as "<", "n", ">" do.
  const std::string pieces[] = {"<n>", "</n>", "<", ">", "/", "n", "a", " ", "\n"};
  const auto trim = [](std::string s) {
    const char* const space = " \t\n\r\f\v";
    // For a text of white space alone the search gives npos, and erasing npos characters from 0
    // empties the string.
    s.erase(0, s.find_first_not_of(space));
    // By now the string is empty or holds a character to keep. When empty, npos + 1 wraps to 0 and
    // erase(0) is valid.
    s.erase(s.find_last_not_of(space) + 1);
    return s;
  };
  // The fixed seed makes a failing text come up again on the next run with the same standard
  // library.
  std::mt19937 random(20240611);
  // Both ends of the distribution are included, hence the - 1 to stay within the array.
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  // Counts pieces, not bytes: twelve times "</n>" is 48 bytes, and 0 gives the empty text.
  std::uniform_int_distribution<int> length(0, 12);
  int matched = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    boost::smatch match;
    const std::optional<std::string> expected =
        boost::regex_search(text, match, expression) ? std::optional(trim(match[1].str()))
                                                     : std::nullopt;
    // Stops at the first difference and prints its text, rather than reporting up to 100000 of
    // them.
    ASSERT_EQ(deviceInfoTag(text, "n"), expected) << text;
    if (expected) ++matched;
  }
  EXPECT_GT(matched, 1000);  // the generator reaches both outcomes
}

// The name must be followed by ">" or white space: "<device-info" at the end of the text fails for
// want of a next character, and "<device-infox>" does not stop the search from reaching a later
// real element.
TEST(DeviceInfoDocument, NeedsTheDeviceInfoElement) {
  struct Case {
    std::string text;
    bool document;
  };
  const Case cases[] = {
      {"<device-info>", true},
      {"<?xml version=\"1.0\"?>\n<device-info\n>", true},
      {"<device-info\txmlns=\"x\">", true},
      {"<device-information>", false},
      {"<device-info", false},
      {"<Device-Info>", false},
      {"<html><body>It works!</body></html>", false},
      {"<device-infox><device-info >", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isDeviceInfoDocument(c.text), c.document) << c.text;
}

TEST(DeviceIdentity, NameFromTheUserNameElseTheFriendlyName) {
  struct Case {
    const char* name;
    std::string text;
    std::string deviceName;
    std::string model;
    std::string serial;
    // The default lets a case leave the version out, which then expects it to be empty.
    std::string software{};
  };
  // A user name of one space is trimmed to "" but still counts as present, so the friendly name is
  // not used; only a missing user-device-name element lets it in.
  const Case cases[] = {
      {.name = "all of it",
       .text = "<device-info><serial-number> YN00AB1 </serial-number>"
               "<user-device-name>Den</user-device-name>"
               "<friendly-device-name>Friendly</friendly-device-name>"
               "<model-name>Roku Express</model-name>"
               "<software-version>14.1.4</software-version></device-info>",
       .deviceName = "Den", .model = "Roku Express", .serial = "YN00AB1", .software = "14.1.4"},
      {.name = "an empty user name wins",
       .text = "<user-device-name> </user-device-name>"
               "<friendly-device-name>Friendly</friendly-device-name>",
       .deviceName = "", .model = "", .serial = ""},
      {.name = "the friendly name without a user name",
       .text = "<friendly-device-name>Friendly</friendly-device-name>",
       .deviceName = "Friendly", .model = "", .serial = ""},
      {.name = "nothing", .text = "<html></html>", .deviceName = "", .model = "", .serial = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host is handed in by the caller and must come back unchanged, since the reply's text is
    // not its source.
    const DeviceIdentity identity = readDeviceIdentity(c.text, "192.168.1.40");
    EXPECT_EQ(identity.device.host, "192.168.1.40");
    EXPECT_EQ(identity.device.name, c.deviceName);
    EXPECT_EQ(identity.device.model, c.model);
    EXPECT_EQ(identity.serialNumber, c.serial);
    EXPECT_EQ(identity.device.softwareVersion, c.software);
  }
}

}  // namespace
}  // namespace roku
