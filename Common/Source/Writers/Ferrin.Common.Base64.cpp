// Base64 encoding and decoding. Both directions work on raw blocks through
// two tables; the decoder takes four alphabet characters at a time while it
// can and falls back to one character at a time around anything else
// (skipped characters, padding, the end of the input).
#include "Ferrin.Common.Base64.h"

#include <array>
#include <vector>

#include "Sys.Exceptions.h"
#include "Sys.Streams.h"

namespace Ferrin {

namespace {

constexpr const char16_t* SBase64InvalidArguments = u"Invalid input arguments";

constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t Base64Skipped = 0xFF;  // both markers have the high bit set
constexpr uint8_t Base64Padding = 0xFE;

constexpr std::array<uint8_t, 256> MakeBase64DecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = Base64Skipped;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(Base64Alphabet[i])] = static_cast<uint8_t>(i);
  t['='] = Base64Padding;
  return t;
}
constexpr std::array<uint8_t, 256> Base64DecodeTable = MakeBase64DecodeTable();

constexpr int32_t Base64EncodedLength(int32_t count) { return static_cast<int32_t>((int64_t{count} + 2) / 3 * 4); }

// Reads until count bytes are in or the stream has no more; short reads of
// a pipe-like stream are retried.
int32_t ReadBase64Block(Sys::TStream* in, uint8_t* buffer, int32_t count) {
  int32_t got = 0;
  while (got < count) {
    const int64_t n = in->Read(buffer + got, count - got);
    if (n <= 0) break;
    got += static_cast<int32_t>(n);
  }
  return got;
}

void CheckBase64Streams(Sys::TStream* in, Sys::TStream* out) {
  if (!in || !out || in == out) throw Sys::Exception(SBase64InvalidArguments);
}

void CheckBase64Range(const Sys::TBytes& data, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || int64_t{offset} + count > data.Length()) Sys::RaiseRangeError();
}

}  // namespace

void TBase64::InternalEncode(const uint8_t* Data, int32_t Offset, int32_t& OutLen, int32_t OutOffset, uint8_t* Buffer,
                             int32_t Count) {
  const uint8_t* p = Data + Offset;
  uint8_t* out = Buffer + OutOffset;
  int32_t i = 0;
  for (; i + 3 <= Count; i += 3, p += 3, out += 4) {
    const uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    out[0] = static_cast<uint8_t>(Base64Alphabet[v >> 18]);
    out[1] = static_cast<uint8_t>(Base64Alphabet[(v >> 12) & 63]);
    out[2] = static_cast<uint8_t>(Base64Alphabet[(v >> 6) & 63]);
    out[3] = static_cast<uint8_t>(Base64Alphabet[v & 63]);
  }
  const int32_t rest = Count - i;
  if (rest > 0) {
    const uint32_t v = uint32_t{p[0]} << 16 | (rest == 2 ? uint32_t{p[1]} << 8 : 0);
    out[0] = static_cast<uint8_t>(Base64Alphabet[v >> 18]);
    out[1] = static_cast<uint8_t>(Base64Alphabet[(v >> 12) & 63]);
    out[2] = rest == 2 ? static_cast<uint8_t>(Base64Alphabet[(v >> 6) & 63]) : '=';
    out[3] = '=';
  }
  OutLen = Base64EncodedLength(Count);
}

void TBase64::InternalDecode(const uint8_t* Data, int32_t Offset, bool& Finished, int32_t& Remaining,
                             int32_t& DecodedLen, int32_t OutOffset, uint8_t* Buffer, int32_t Count) {
  const uint8_t* p = Data + Offset;
  const uint8_t* const end = p + Count;
  uint8_t* const out0 = Buffer + OutOffset;
  uint8_t* out = out0;
  const uint8_t* groupEnd = p;  // input after the last complete group
  uint8_t* groupOut = out;      // output of the complete groups
  uint32_t acc = 0;
  int chars = 0;  // alphabet characters of the group being read
  bool padded = false;
  while (p < end) {
    if (chars == 0) {
      while (end - p >= 4) {
        const uint32_t a = Base64DecodeTable[p[0]], b = Base64DecodeTable[p[1]], c = Base64DecodeTable[p[2]],
                       d = Base64DecodeTable[p[3]];
        if ((a | b | c | d) & 0x80) break;
        const uint32_t v = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
        out += 3;
        p += 4;
      }
      groupEnd = p;
      groupOut = out;
      if (p == end) break;
    }
    const uint8_t v = Base64DecodeTable[*p++];
    if (v == Base64Padding) {
      padded = true;
      break;
    }
    if (v == Base64Skipped) continue;
    acc = acc << 6 | v;
    switch (++chars) {
      case 2: *out++ = static_cast<uint8_t>(acc >> 4); break;
      case 3: *out++ = static_cast<uint8_t>(acc >> 2); break;
      case 4:
        *out++ = static_cast<uint8_t>(acc);
        chars = 0;
        acc = 0;
        groupEnd = p;
        groupOut = out;
        break;
      default: break;
    }
  }
  if (padded) Finished = true;
  DecodedLen = static_cast<int32_t>((Finished ? out : groupOut) - out0);
  Remaining = static_cast<int32_t>(end - groupEnd);
}

Sys::TBytes TBase64::Encode(const Sys::TBytes& Data) { return Encode(Data, 0, Data.Length()); }

Sys::TBytes TBase64::Encode(const Sys::TBytes& Data, int32_t Offset, int32_t Count) {
  CheckBase64Range(Data, Offset, Count);
  Sys::TBytes result(static_cast<std::size_t>(Base64EncodedLength(Count)));
  int32_t outLen = 0;
  if (Count > 0) InternalEncode(Data.Data(), Offset, outLen, 0, result.Data(), Count);
  return result;
}

void TBase64::Encode(Sys::TStream* InStream, Sys::TStream* OutStream) {
  CheckBase64Streams(InStream, OutStream);
  std::vector<uint8_t> in(BlockSize), out(static_cast<std::size_t>(Base64EncodedLength(BlockSize)));
  for (;;) {
    const int32_t n = ReadBase64Block(InStream, in.data(), BlockSize);
    if (n == 0) break;
    int32_t outLen = 0;
    InternalEncode(in.data(), 0, outLen, 0, out.data(), n);
    OutStream->WriteBuffer(out.data(), outLen);
    if (n < BlockSize) break;
  }
}

Sys::TBytes TBase64::Decode(const Sys::TBytes& Data) { return Decode(Data, 0, Data.Length()); }

Sys::TBytes TBase64::Decode(const Sys::TBytes& Data, int32_t Offset, int32_t Count) {
  CheckBase64Range(Data, Offset, Count);
  // Room for the bytes of every character but the final padding: exact for
  // a text without skipped characters, so that the result is rarely cut.
  int32_t chars = Count;
  for (int pads = 0; pads < 2 && chars > 0 && Data[static_cast<std::size_t>(Offset + chars - 1)] == '='; ++pads)
    --chars;
  Sys::TBytes result(static_cast<std::size_t>(chars / 4 * 3 + chars % 4 * 3 / 4));
  if (Count == 0) return result;
  bool finished = true;
  int32_t remaining = 0, decoded = 0;
  InternalDecode(Data.Data(), Offset, finished, remaining, decoded, 0, result.Data(), Count);
  if (decoded != result.Length()) result.SetLength(decoded);
  return result;
}

void TBase64::Decode(Sys::TStream* InStream, Sys::TStream* OutStream) {
  CheckBase64Streams(InStream, OutStream);
  std::vector<uint8_t> in(BlockSize), out(BlockSize / 4 * 3 + 3);
  int32_t carry = 0;  // alphabet characters of a group a block ended inside
  for (;;) {
    const int32_t room = BlockSize - carry;
    const int32_t n = ReadBase64Block(InStream, in.data() + carry, room);
    const int32_t total = carry + n;
    bool finished = n < room;
    int32_t remaining = 0, decoded = 0;
    InternalDecode(in.data(), 0, finished, remaining, decoded, 0, out.data(), total);
    OutStream->WriteBuffer(out.data(), decoded);
    if (finished) break;
    // The partial group goes on into the next block without the characters
    // it skipped, so that a block without one complete group (a long run of
    // blanks) still moves the input on.
    carry = 0;
    for (int32_t i = total - remaining; i < total; ++i)
      if (Base64DecodeTable[in[i]] < 64) in[carry++] = in[i];
  }
  OutStream->SetSize(OutStream->Position());
}

}  // namespace Ferrin
