// The Base64 form of RFC 4648 (standard alphabet, "=" padding, no line
// breaks): encoding and decoding of byte arrays and of streams in blocks.
// The JSON text writer uses it for binary values.
#pragma once

#include <cstdint>

#include "Sys.Strings.h"

namespace Sys {
class TStream;
}

namespace Ferrin {

// Only class methods; never instantiated.
class TBase64 {
 public:
  TBase64() = delete;

  // Input bytes per stream block: a multiple of 3, so only the last block of
  // an encoding can carry padding.
  static constexpr int32_t BlockSize = 65535;

  static Sys::TBytes Encode(const Sys::TBytes& Data);
  // Count bytes from Offset; 4 * ceil(Count / 3) characters.
  static Sys::TBytes Encode(const Sys::TBytes& Data, int32_t Offset, int32_t Count);
  // From the input's position to its end, written at the output's position.
  static void Encode(Sys::TStream* InStream, Sys::TStream* OutStream);

  // Characters outside the alphabet are skipped; the first "=" ends the
  // text. A trailing group without padding still gives its complete bytes.
  static Sys::TBytes Decode(const Sys::TBytes& Data);
  static Sys::TBytes Decode(const Sys::TBytes& Data, int32_t Offset, int32_t Count);
  // From the input's position to its end, written at the output's position;
  // the output is cut at its final position.
  static void Decode(Sys::TStream* InStream, Sys::TStream* OutStream);

  // Encodes Count bytes of Data from Offset into Buffer at OutOffset (room
  // for OutLen = 4 * ceil(Count / 3) bytes).
  static void InternalEncode(const uint8_t* Data, int32_t Offset, int32_t& OutLen, int32_t OutOffset, uint8_t* Buffer,
                             int32_t Count);
  // Decodes Count characters of Data from Offset into Buffer at OutOffset
  // (room for Count * 3 / 4 bytes). Finished is set by an "=" (or by the
  // caller, for the last piece); DecodedLen counts the bytes of the complete
  // groups of 4 characters, or every byte when Finished; Remaining is the
  // number of input bytes after the last complete group.
  static void InternalDecode(const uint8_t* Data, int32_t Offset, bool& Finished, int32_t& Remaining,
                             int32_t& DecodedLen, int32_t OutOffset, uint8_t* Buffer, int32_t Count);
};

}  // namespace Ferrin
