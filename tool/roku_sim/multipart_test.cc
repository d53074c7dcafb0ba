// The simulator's own multipart/form-data reader on hand-written bodies.
#include <gtest/gtest.h>

#include "roku_sim/multipart.h"

namespace sim {
namespace {

using namespace std::string_literals;

// Checks three spellings of the same parameter: plain, quoted after an unspaced semicolon, and
// placed behind another parameter. The type and the parameter name match in either case, and a
// quoted value may hold a space or a semicolon, so the value cannot be cut at the first semicolon.
TEST(MultipartBoundary, ReadsTheBoundaryParameter) {
  EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=----velvetcast0123456789abcdef"),
            "----velvetcast0123456789abcdef");
  EXPECT_EQ(multipartBoundary("Multipart/Form-Data;BOUNDARY=\"a b;c\""), "a b;c");
  EXPECT_EQ(multipartBoundary("multipart/form-data; charset=utf-8; boundary=xyz"), "xyz");
}

TEST(MultipartBoundary, RefusesOtherTypesAndBadBoundaries) {
  // Apart from the empty string and the two other types, each value is multipart/form-data with a
  // boundary that is absent, empty, unclosed or ends in a space, which RFC 2046 does not allow as
  // the last character.
  for (const char* ct : {"", "application/octet-stream", "multipart/mixed; boundary=x",
                         "multipart/form-data", "multipart/form-data; boundary=",
                         "multipart/form-data; boundary=\"unterminated",
                         "multipart/form-data; boundary=\"ends in space \""}) {
    EXPECT_THROW(multipartBoundary(ct), MultipartError) << ct;
  }
  // RFC 2046 limits a boundary to 70 characters, so 71 is the shortest length that must be
  // refused.
  EXPECT_THROW(multipartBoundary("multipart/form-data; boundary=" + std::string(71, 'b')),
               MultipartError);
}

// The body the installer program sends: two fields, then the file, whose bytes
// hold CR LF, "--" and NUL.
TEST(ParseMultipart, ReadsFieldsAndTheFilePart) {
  const std::string boundary = "----velvetcast0123456789abcdef";
  // The s suffix keeps the whole literal of 26 bytes; built from a plain char pointer, the string
  // would stop at the NUL and lose the last two bytes.
  const std::string file = "PK\x03\x04\r\n--not-a-boundary\r\n\0\xff"s;
  const std::string body =
      "--" + boundary + "\r\n" +
      "Content-Disposition: form-data; name=\"mysubmit\"\r\n"
      "\r\n"
      "Replace\r\n"
      "--" + boundary + "\r\n" +
      "Content-Disposition: form-data; name=\"passwd\"\r\n"
      "\r\n"
      "\r\n"
      "--" + boundary + "\r\n" +
      "Content-Disposition: form-data; name=\"archive\"; filename=\"velvetcast.zip\"\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n" +
      file + "\r\n--" + boundary + "--\r\n";
  // The parts' data are views into body, so body is a named string that outlives them.
  const auto parts = parseMultipart(body, boundary);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "mysubmit");
  EXPECT_EQ(parts[0].data, "Replace");
  EXPECT_FALSE(parts[0].filename);
  EXPECT_EQ(parts[0].contentType, "");
  EXPECT_EQ(parts[1].name, "passwd");
  // The blank line that ends the headers is followed at once by the CR LF that belongs to the next
  // delimiter, so the content is empty and the part still counts.
  EXPECT_EQ(parts[1].data, "");
  EXPECT_EQ(parts[2].name, "archive");
  EXPECT_EQ(parts[2].filename, "velvetcast.zip");
  EXPECT_EQ(parts[2].contentType, "application/octet-stream");
  // The CR LF inside the file is content, while the last one before the delimiter is not.
  EXPECT_EQ(parts[2].data, file);
  ASSERT_EQ(parts[2].headers.size(), 2u);
  EXPECT_EQ(parts[2].headers[1].first, "Content-Type");
}

// A browser-style body: preamble, quoted name with escapes, an empty file,
// white space after the delimiter, an epilogue, no trailing CR LF.
TEST(ParseMultipart, ToleratesPreambleEpilogueAndEmptyFile) {
  const std::string body =
      "preamble text\r\n--xyz  \r\n"
      "content-disposition: FORM-DATA; name=\"a \\\"q\\\"\"; filename=\"\"\r\n"
      "\r\n"
      "\r\n--xyz--\r\nepilogue";
  const auto parts = parseMultipart(body, "xyz");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].name, "a \"q\"");
  // Compares equal only when a filename is present and empty; an absent one would fail here.
  EXPECT_EQ(parts[0].filename, "");
  EXPECT_EQ(parts[0].data, "");
  // A closing delimiter alone is a valid body with no parts, not an error.
  EXPECT_TRUE(parseMultipart("--xyz--\r\n", "xyz").empty());
}

TEST(ParseMultipart, RefusesBodiesThatDoNotFollowTheSyntax) {
  struct Case {
    const char* name;
    std::string body;
  };
  // Ends in its own CR LF, so the cases below add one more to close the headers; "cut in the
  // headers" leaves that one out.
  const std::string disposition = "Content-Disposition: form-data; name=\"f\"\r\n";
  const std::vector<Case> cases = {
      {"empty", ""},
      {"other boundary", "--abc\r\n" + disposition + "\r\nv\r\n--abc--\r\n"},
      {"no closing delimiter", "--xyz\r\n" + disposition + "\r\nvalue"},
      {"cut in the headers", "--xyz\r\n" + disposition},
      {"no content-disposition", "--xyz\r\nContent-Type: text/plain\r\n\r\nv\r\n--xyz--\r\n"},
      {"not form-data", "--xyz\r\nContent-Disposition: attachment; name=\"f\"\r\n\r\nv\r\n--xyz--\r\n"},
      {"no name", "--xyz\r\nContent-Disposition: form-data\r\n\r\nv\r\n--xyz--\r\n"},
      {"header without colon", "--xyz\r\nbroken header\r\n\r\nv\r\n--xyz--\r\n"},
      {"text after the delimiter", "--xyzjunk\r\n" + disposition + "\r\nv\r\n--xyz--\r\n"},
      {"bare LF line ends", "--xyz\n" + std::string("Content-Disposition: form-data; name=\"f\"\n\nv\n--xyz--\n")},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(parseMultipart(c.body, "xyz"), MultipartError) << c.name;
  }
}

}  // namespace
}  // namespace sim
