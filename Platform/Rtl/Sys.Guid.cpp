// GUID text conversion and random GUIDs.
#include "Sys.Guid.h"

#include <random>

#include "Sys.Exceptions.h"

namespace Sys {

namespace Detail::Guid {

// Hex digit counts of the fields in text order: D1, D2, D3, D4[0..1],
// D4[2..7]; a hyphen follows each group but the last.
constexpr int GroupDigits[] = {8, 4, 4, 4, 12};
constexpr int TextLength = 38;  // braces, 32 digits, 4 hyphens

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

// Gives -1 for any character that is no hex digit; TryStringToGUID tests for that before it joins
// two digits into a byte.
int HexValue(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The 16 bytes in text order (D1, D2, D3 most significant byte first).
void ToTextOrder(const TGUID& g, uint8_t (&b)[16]) noexcept {
  // Shifting makes the result independent of the machine's byte order: D1 = 0x12345678 gives the
  // bytes 12 34 56 78.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.D1 >> (24 - 8 * i));
  b[4] = static_cast<uint8_t>(g.D2 >> 8);
  b[5] = static_cast<uint8_t>(g.D2);
  b[6] = static_cast<uint8_t>(g.D3 >> 8);
  b[7] = static_cast<uint8_t>(g.D3);
  for (int i = 0; i < 8; ++i) b[8 + i] = g.D4[i];
}

// The exact inverse of ToTextOrder; parsing and CreateGUID both build their result here, so the
// two must change together.
TGUID FromTextOrder(const uint8_t (&b)[16]) noexcept {
  TGUID g = TGUID::Empty();
  for (int i = 0; i < 4; ++i) g.D1 = (g.D1 << 8) | b[i];
  g.D2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  g.D3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
  return g;
}

}  // namespace Detail::Guid

String GUIDToString(const TGUID& g) {
  namespace D = Detail::Guid;
  uint8_t bytes[16];
  D::ToTextOrder(g, bytes);
  char16_t text[D::TextLength];
  int pos = 0;
  int byte = 0;
  text[pos++] = u'{';
  for (int group = 0; group < 5; ++group) {
    if (group > 0) text[pos++] = u'-';
    // Two digits make one byte, so the groups take 4, 2, 2, 2 and 6 bytes and the byte index ends
    // at 16.
    for (int n = 0; n < D::GroupDigits[group] / 2; ++n, ++byte) {
      text[pos++] = D::HexDigits[bytes[byte] >> 4];
      text[pos++] = D::HexDigits[bytes[byte] & 0xF];
    }
  }
  text[pos++] = u'}';
  return String(text, static_cast<std::size_t>(pos));
}

bool TryStringToGUID(const String& s, TGUID& g) {
  namespace D = Detail::Guid;
  // The length test comes first, so every index used below lies inside the text.
  if (s.Length() != D::TextLength || s[0] != u'{' || s[D::TextLength - 1] != u'}') return false;
  uint8_t bytes[16];
  std::size_t pos = 1;
  int byte = 0;
  for (int group = 0; group < 5; ++group) {
    if (group > 0 && s[pos++] != u'-') return false;
    for (int n = 0; n < D::GroupDigits[group] / 2; ++n, ++byte) {
      // Two separate statements fix the order in which pos advances: high digit first, then low.
      const int hi = D::HexValue(s[pos++]);
      const int lo = D::HexValue(s[pos++]);
      if (hi < 0 || lo < 0) return false;
      bytes[byte] = static_cast<uint8_t>(hi << 4 | lo);
    }
  }
  // g is assigned only here, so a failed parse leaves the caller's value as it was.
  g = D::FromTextOrder(bytes);
  return true;
}

TGUID StringToGUID(const String& s) {
  TGUID g;
  if (!TryStringToGUID(s, g)) throw EConvertError(Format(Msg::SInvalidGUID, s));
  return g;
}

TGUID CreateGUID() {
  std::random_device rd;
  uint8_t bytes[16];
  for (int i = 0; i < 16; i += 4) {
    const uint32_t r = rd();
    for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
  // Byte 6 in text order is the high byte of D3, so the version is the first digit of the third
  // group: a random 0xAB becomes 0x4B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, so the fourth group starts with 8, 9, A or B.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Detail::Guid::FromTextOrder(bytes);
}

}  // namespace Sys
