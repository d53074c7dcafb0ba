/*
 * Finds one entry by walking the central directory, which the end record at the back of the zip
 * points to, then reaches its packed bytes through its local header. Stored bytes are copied;
 * deflated ones go through inflate, which takes block after block from one Bits cursor and grows
 * one output string, so a back-reference can reach into earlier blocks. Fixed and dynamic blocks
 * differ only in how their code tables are made with build; codes and decode then serve both.
 * Running out of input is remembered in Bits, not thrown, so callers must ask bad() before they
 * use what they read.
 */
#include "platform/zip_entry.h"

#include <array>
#include <cstdint>

#include "platform/zip_records.h"

// The Windows build has no libzip: a reader of its own that finds the entry
// through the central directory and unpacks it, stored or deflated (RFC
// 1951), its CRC-32 checked, and nothing else (no ZIP64, no encryption). Every length read from
// the bytes is checked against the bytes before it is used, and the output
// against the limit as it grows, so a forged archive costs no more than its
// own length and the limit. Tested on Linux against libzip's answers
// (zip_entry_windows_test.cc).

namespace platform {
namespace {

using namespace zip_records;

// --- Inflate.

class Bits {
 public:
  // A view only: the packed bytes must outlive the reader.
  explicit Bits(std::string_view in) : in_(in) {}
  bool bad() const { return bad_; }
  // `n` bits (up to 16), first bit lowest; 0 once the input has run out.
  std::uint32_t take(int n) {
    // Bits leave each byte from its lowest end. From the byte 0x05, take(1) gives 1 and take(2)
    // then gives 2.
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= in_.size() * 8) {
        bad_ = true;
        return 0;
      }
      const auto byte = static_cast<unsigned char>(in_[pos_ / 8]);
      v |= static_cast<std::uint32_t>((byte >> (pos_ % 8)) & 1u) << i;
      ++pos_;
    }
    return v;
  }
  // Rounds up to a whole byte: bit 11 moves to 16, and 16 stays.
  void toByte() { pos_ = (pos_ + 7) / 8 * 8; }
  std::size_t bytePos() const { return pos_ / 8; }
  void skipBytes(std::size_t n) { pos_ += n * 8; }
  std::string_view rest() const {
    return bytePos() <= in_.size() ? in_.substr(bytePos()) : std::string_view();
  }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  bool bad_ = false;
};

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct Code {
  // Indexed by code length, 1 to 15; counts[0] holds the symbols without a code, which decode
  // never looks at.
  std::array<std::uint16_t, 16> counts{};
  std::array<std::uint16_t, 320> symbols{};
};

// False when the lengths over-subscribe the code.
bool build(Code& code, const std::uint8_t* lengths, int n) {
  code.counts.fill(0);
  for (int s = 0; s < n; ++s) ++code.counts[lengths[s]];
  int left = 1;
  for (int len = 1; len < 16; ++len) {
    // `left` is the number of codes still free at this length, doubled by each further bit. Three
    // codes of length 1 give 2 - 3 = -1 and are refused.
    left = left * 2 - code.counts[len];
    if (left < 0) return false;
  }
  std::array<std::uint16_t, 16> offsets{};
  // Where the symbols of each length start in `symbols`: after those of all shorter lengths.
  for (int len = 1; len < 15; ++len) offsets[len + 1] = offsets[len] + code.counts[len];
  for (int s = 0; s < n; ++s) {
    if (lengths[s] != 0) code.symbols[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  return true;
}

// The next symbol, or -1 for a code that is not there.
int decode(Bits& bits, const Code& code) {
  // `first` is the lowest code of the current length and `index` the place of its symbol. With the
  // lengths {2, 1, 2}, the bits 1, 1 miss at length 1, which leaves first = 2 and index = 1; at
  // length 2 the value is 3, so the answer is symbols[1 + (3 - 2)], symbol 2.
  int value = 0, first = 0, index = 0;
  for (int len = 1; len < 16; ++len) {
    // A Huffman code comes highest bit first, unlike the numbers that take(n) puts together, so
    // its bits are read singly. Past the end the 0 from take can still match a code, which is why
    // callers check bad() too.
    value |= static_cast<int>(bits.take(1));
    const int count = code.counts[len];
    if (value - count < first) return code.symbols[index + (value - first)];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
    if (bits.bad()) return -1;
  }
  return -1;
}

// Shortest match length for each symbol from 257 up; as many bits as kLengthExtra says are added
// to it. Symbol 266 is index 9: base 13 and one extra bit, so 13 or 14.
constexpr std::array<std::uint16_t, 29> kLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
    131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The same scheme for distances: code 4 has base 5 and one extra bit, so 5 or 6 bytes back.
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,
                                                         4, 4, 5, 5, 6, 6, 7, 7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// One block's symbols until its end; false on damaged data or past `limit`.
bool codes(Bits& bits, const Code& lengths, const Code& distances, std::string& out,
           std::size_t limit) {
  for (;;) {
    const int symbol = decode(bits, lengths);
    if (symbol < 0 || bits.bad()) return false;
    if (symbol < 256) {
      out.push_back(static_cast<char>(symbol));
    } else if (symbol == 256) {
      return true;
    } else {
      const int l = symbol - 257;
      // The fixed code also has codes for symbols 286 and 287, which would index past the length
      // tables.
      if (l >= 29) return false;
      const std::size_t length = kLengthBase[l] + bits.take(kLengthExtra[l]);
      const int d = decode(bits, distances);
      if (d < 0 || d >= 30) return false;
      const std::size_t distance = kDistanceBase[d] + bits.take(kDistanceExtra[d]);
      // A distance may not reach back before the first byte of the output.
      if (bits.bad() || distance > out.size()) return false;
      // Checked before the copy, so that a match cannot carry the output more than one byte past
      // the limit; the check below the branches then refuses that byte.
      if (out.size() + length > limit + 1) return false;
      const std::size_t from = out.size() - distance;
      // Byte by byte, because source and target may overlap: after "a", distance 1 and length 4
      // repeat the byte just written and give "aaaaa".
      for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
    }
    if (out.size() > limit) return false;
  }
}

bool fixedBlock(Bits& bits, std::string& out, std::size_t limit) {
  // The fixed tables are the same for every block, so they are built once, on the first call.
  static const auto made = [] {
    std::array<std::uint8_t, 320> l{};
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::pair<Code, Code> codes;
    build(codes.first, l.data(), 288);
    l.fill(5);
    // 30 of the 32 five-bit codes are given out; decode answers -1 for the other two.
    build(codes.second, l.data(), 30);
    return codes;
  }();
  return codes(bits, made.first, made.second, out, limit);
}

bool dynamicBlock(Bits& bits, std::string& out, std::size_t limit) {
  static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
  const int nlen = static_cast<int>(bits.take(5)) + 257;
  const int ndist = static_cast<int>(bits.take(5)) + 1;
  const int ncode = static_cast<int>(bits.take(4)) + 4;
  // The fields could say up to 288 and 32. Within these bounds the two sets of lengths come to at
  // most 316 and fit the array of 320.
  if (bits.bad() || nlen > 286 || ndist > 30) return false;
  std::array<std::uint8_t, 320> lengths{};
  // The lengths come in the order of kOrder, and those not sent stay 0, meaning no code.
  for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<std::uint8_t>(bits.take(3));
  Code lencode, distcode;
  if (!build(lencode, lengths.data(), 19)) return false;
  // The array held the lengths of lencode's own code until here and now takes those of the block.
  lengths.fill(0);
  // Literal and distance lengths form one run, so a repeat may cross from the first set into the
  // second.
  for (int i = 0; i < nlen + ndist;) {
    const int symbol = decode(bits, lencode);
    if (symbol < 0 || bits.bad()) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    int repeat = 0;
    if (symbol == 16) {
      // Symbol 16 repeats the length before it, and at the start there is none.
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(bits.take(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(bits.take(3));
    } else {
      repeat = 11 + static_cast<int>(bits.take(7));
    }
    if (i + repeat > nlen + ndist) return false;
    while (repeat--) lengths[i++] = value;
  }
  // Without a code for symbol 256 the block could not end.
  if (lengths[256] == 0) return false;
  if (!build(lencode, lengths.data(), nlen)) return false;
  if (!build(distcode, lengths.data() + nlen, ndist)) return false;
  return codes(bits, lencode, distcode, out, limit);
}

std::optional<std::string> inflate(std::string_view in, std::size_t limit) {
  Bits bits(in);
  std::string out;
  for (bool last = false; !last;) {
    last = bits.take(1) == 1;
    const std::uint32_t type = bits.take(2);
    if (bits.bad()) return std::nullopt;
    bool ok = false;
    if (type == 0) {
      bits.toByte();
      const std::string_view rest = bits.rest();
      if (rest.size() < 4) return std::nullopt;
      const std::uint32_t len = get16(rest, 0);
      // The length is followed by its complement: 5 must come with 0xFFFA.
      if ((len ^ 0xffffu) != get16(rest, 2) || rest.size() < 4 + len) return std::nullopt;
      if (out.size() + len > limit) return std::nullopt;
      out.append(rest.substr(4, len));
      bits.skipBytes(4 + len);
      ok = true;
    } else if (type == 1) {
      ok = fixedBlock(bits, out, limit);
    } else if (type == 2) {
      ok = dynamicBlock(bits, out, limit);
    }
    if (!ok) return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> zipEntry(std::string_view zip, std::string_view name,
                                    std::size_t limit) {
  if (zip.size() < kEndSize) return std::nullopt;
  // The end record: the last signature that leaves room for its comment.
  std::size_t end = std::string_view::npos;
  // Starts at the last place where an end record fits and goes back no further than the longest
  // comment allows.
  for (std::size_t at = zip.size() - kEndSize + 1; at-- > 0 && zip.size() - at <= kEndSize + 0xffff;) {
    if (get32(zip, at) == kEndSignature && at + kEndSize + get16(zip, at + 20) <= zip.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return std::nullopt;
  const std::size_t count = get16(zip, end + 10);
  std::size_t at = get32(zip, end + 16);
  for (std::size_t i = 0; i < count; ++i) {
    if (at + kCentralSize > zip.size() || get32(zip, at) != kCentralSignature) return std::nullopt;
    const std::uint32_t flags = get16(zip, at + 8);
    const std::uint32_t method = get16(zip, at + 10);
    const std::uint32_t crc = get32(zip, at + 16);
    const std::uint32_t packed = get32(zip, at + 20);
    const std::size_t nameLength = get16(zip, at + 28);
    const std::size_t extra = get16(zip, at + 30);
    const std::size_t comment = get16(zip, at + 32);
    const std::size_t local = get32(zip, at + 42);
    // Checked first because substr would silently shorten a name that runs past the end.
    if (at + kCentralSize + nameLength > zip.size()) return std::nullopt;
    if (zip.substr(at + kCentralSize, nameLength) != name) {
      // The sum may pass the end of the zip; the check at the top of the next turn catches that.
      at += kCentralSize + nameLength + extra + comment;
      continue;
    }
    // Bit 0 marks an encrypted entry, and a size of all ones defers to a ZIP64 field.
    if ((flags & 1u) != 0 || packed == 0xffffffffu) return std::nullopt;
    if (local + kLocalSize > zip.size() || get32(zip, local) != kLocalSignature) {
      return std::nullopt;
    }
    // The local header has name and extra lengths of its own, and its extra field may differ from
    // the directory's, so the data's start is worked out from these.
    const std::size_t data =
        local + kLocalSize + get16(zip, local + 26) + get16(zip, local + 28);
    if (data > zip.size() || zip.size() - data < packed) return std::nullopt;
    const std::string_view bytes = zip.substr(data, packed);
    std::optional<std::string> out;
    // Any other method leaves `out` empty and gives none.
    if (method == 0 && bytes.size() <= limit) out = std::string(bytes);
    if (method == 8) out = inflate(bytes, limit);
    // Damaged data can inflate to something: the checksum tells.
    if (out && crc32(*out) != crc) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace platform
