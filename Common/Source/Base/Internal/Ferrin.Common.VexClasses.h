// The low-level vocabulary shared by the converters, the string heap, the
// blobs, the lexer and the data-set writers: raw reads and writes at an
// address inside a record buffer (Marshal), the text encodings that turn text
// into bytes and back for a character set (Encoding and its family), and a
// growable UTF-16 text buffer (WideStringBuilder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

// ---------------------------------------------------------------- Marshal

// Raw memory: allocation, fixed-width reads and writes, string marshalling.
// Never instantiated. Reads and writes are unaligned, in the machine's native
// (little-endian) order, and unchecked: the caller guarantees the address
// range. Offsets are signed byte offsets.
class Marshal {
 public:
  Marshal() = delete;

  // A new block from the general allocator; 0 bytes gives nil. Raises
  // EOutOfMemory when the allocator fails.
  static void* AllocHGlobal(std::size_t cb);
  // Resizes pv (nil allocates) to cb bytes (0 frees and gives nil), keeping
  // the contents up to the smaller size; may move the block.
  static void* ReallocHGlobal(void* pv, std::size_t cb);
  static void FreeHGlobal(void* hglobal) noexcept;
  // Exists for symmetry with callers that release marshalled memory; there
  // is nothing to release.
  static void FreeCoTaskMem(void* ptr) noexcept;

 private:
  template <class T>
  static T ReadAt(const void* ptr, int32_t ofs) noexcept {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(ptr) + ofs, sizeof(T));
    return v;
  }
  template <class T>
  static void WriteAt(void* ptr, int32_t ofs, T val) noexcept {
    std::memcpy(static_cast<uint8_t*>(ptr) + ofs, &val, sizeof(T));
  }

 public:
  // ReadT(ptr), ReadT(ptr, ofs), WriteT(ptr, val), WriteT(ptr, ofs, val).
#define FERRIN_MARSHAL_ACCESS(Name, T)                                                       \
  static T Read##Name(const void* ptr) noexcept { return ReadAt<T>(ptr, 0); }                \
  static T Read##Name(const void* ptr, int32_t ofs) noexcept { return ReadAt<T>(ptr, ofs); } \
  static void Write##Name(void* ptr, T val) noexcept { WriteAt<T>(ptr, 0, val); }            \
  static void Write##Name(void* ptr, int32_t ofs, T val) noexcept { WriteAt<T>(ptr, ofs, val); }

  FERRIN_MARSHAL_ACCESS(Int8, int8_t)
  FERRIN_MARSHAL_ACCESS(Byte, uint8_t)
  FERRIN_MARSHAL_ACCESS(Int16, int16_t)
  FERRIN_MARSHAL_ACCESS(UInt16, uint16_t)
  FERRIN_MARSHAL_ACCESS(Int32, int32_t)
  FERRIN_MARSHAL_ACCESS(UInt32, uint32_t)
  FERRIN_MARSHAL_ACCESS(Int64, int64_t)
  FERRIN_MARSHAL_ACCESS(UInt64, uint64_t)
  FERRIN_MARSHAL_ACCESS(NativeInt, intptr_t)
  FERRIN_MARSHAL_ACCESS(NativeUInt, uintptr_t)
  FERRIN_MARSHAL_ACCESS(Double, double)
  FERRIN_MARSHAL_ACCESS(IntPtr, void*)
#undef FERRIN_MARSHAL_ACCESS

  // The ANSI text up to the first zero byte (nil gives the empty string), or
  // exactly len bytes, zero bytes included.
  static Sys::AnsiString PtrToStringAnsi(const void* ptr);
  static Sys::AnsiString PtrToStringAnsi(const void* ptr, int32_t len);
  // The UTF-16 text up to the first zero unit, or exactly len units.
  static Sys::String PtrToStringUni(const void* ptr);
  static Sys::String PtrToStringUni(const void* ptr, int32_t len);

  // The string's own zero-terminated characters: nothing is copied, the
  // address is valid while s lives unchanged and is never freed. Temporaries
  // are refused because their address would dangle at once.
  static const char* StringToHGlobalAnsi(const Sys::AnsiString& s) noexcept { return s.c_str(); }
  static const char16_t* StringToHGlobalUni(const Sys::String& s) noexcept { return s.c_str(); }
  static const char* StringToHGlobalAnsi(Sys::AnsiString&&) = delete;
  static const char16_t* StringToHGlobalUni(Sys::String&&) = delete;

  // Byte array to memory and back; nothing when length is 0 or below. The
  // array range [startIndex, startIndex + length) must lie inside the array
  // (ERangeError otherwise): the array knows its length, so a bad index is
  // refused instead of corrupting memory.
  static void Copy(const Sys::TBytes& source, int32_t startIndex, void* destination, int32_t length);
  static void Copy(const void* source, const Sys::TBytes& destination, int32_t startIndex, int32_t length);

  // The object's interface pointer with one reference added for the caller;
  // o must not be nil and must implement IInterface (else EIntfCastError).
  static Sys::IInterface* GetIUnknownForObject(Sys::TObject* o);
  // Forward to the interface and return the reference count it reports.
  static int32_t AddRef(Sys::IInterface* pUnk) noexcept;
  static int32_t Release(Sys::IInterface* pUnk) noexcept;
};

// --------------------------------------------------------------- Encoding

// Turns text into bytes and back for one character set. Shared instances
// exist from unit start-up to shut-down and must not be freed by users.
//
// Index conventions: charIndex counts characters from 1; byteIndex and index
// count bytes from 0. Every form that takes a range checks it against its
// source and every form that writes into an existing array checks the room
// there; both failures raise the plain Exception "Invalid buffer length".
class Encoding : public Sys::TObject {
  SYS_CLASS(Encoding, Sys::TObject)
 public:
  Encoding() noexcept = default;
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;

  bool IsSingleByte() const noexcept { return FIsSingleByte; }

  // The virtual forms, in slot order. Every one but the last two raises
  // EAbstractError on Encoding itself.
  virtual Sys::TBytes GetBytes(const Sys::AnsiString& chars) const;
  virtual int32_t GetBytes(const Sys::AnsiString& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,
                           int32_t byteIndex) const;
  virtual Sys::TBytes GetBytes(const Sys::String& chars) const;
  virtual int32_t GetBytes(const Sys::String& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,
                           int32_t byteIndex) const;
  virtual Sys::AnsiString GetAnsiString(const Sys::TBytes& bytes) const;
  virtual Sys::AnsiString GetAnsiString(const Sys::TBytes& bytes, int32_t index, int32_t count) const;
  virtual Sys::String GetWideString(const Sys::TBytes& bytes) const;
  virtual Sys::String GetWideString(const Sys::TBytes& bytes, int32_t index, int32_t count) const;
  virtual int32_t GetMaxByteCount(int32_t charCount) const;
  virtual int32_t GetMaxCharCount(int32_t byteCount) const;

  Sys::String GetString(const Sys::TBytes& bytes) const { return GetWideString(bytes); }
  Sys::String GetString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
    return GetWideString(bytes, index, count);
  }

  // The shared instances. Default and ANSI are the encoding chosen at
  // start-up from the ANSI code page.
  static Encoding* Default();
  static Encoding* ANSI() { return Default(); }
  static Encoding* ASCII();
  static Encoding* Unicode();
  static Encoding* BigEndianUnicode();
  static Encoding* UTF8();
  // 1200, 1201, 20127 and 65001 give the shared instances, the ANSI code page
  // the default encoding, any other code page its cached CodePageEncoding
  // (created on first request, kept until shut-down).
  static Encoding* GetEncoding(uint32_t codepage);

  // The bytes re-encoded from srcEncoding to dstEncoding (a plain copy of the
  // range when both are the same object).
  static Sys::TBytes Convert(const Encoding* srcEncoding, const Encoding* dstEncoding, const Sys::TBytes& bytes);
  static Sys::TBytes Convert(const Encoding* srcEncoding, const Encoding* dstEncoding, const Sys::TBytes& bytes,
                             int32_t index, int32_t count);

 protected:
  bool FIsSingleByte = false;
};

// The eight conversions every concrete encoding overrides, with the base
// overloads kept visible. Undefined after the last encoding class.
#define FERRIN_ENCODING_CONVERSIONS                                                                        \
  using Encoding::GetAnsiString;                                                                           \
  using Encoding::GetBytes;                                                                                \
  using Encoding::GetWideString;                                                                           \
  Sys::TBytes GetBytes(const Sys::AnsiString& chars) const override;                                       \
  int32_t GetBytes(const Sys::AnsiString& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes, \
                   int32_t byteIndex) const override;                                                      \
  Sys::TBytes GetBytes(const Sys::String& chars) const override;                                           \
  int32_t GetBytes(const Sys::String& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,     \
                   int32_t byteIndex) const override;                                                      \
  Sys::AnsiString GetAnsiString(const Sys::TBytes& bytes) const override;                                  \
  Sys::AnsiString GetAnsiString(const Sys::TBytes& bytes, int32_t index, int32_t count) const override;    \
  Sys::String GetWideString(const Sys::TBytes& bytes) const override;                                      \
  Sys::String GetWideString(const Sys::TBytes& bytes, int32_t index, int32_t count) const override;

// ANSI strings are their own bytes; UTF-16 text goes through the process ANSI
// code page (characters it lacks become best-fit or default characters).
class ANSIEncoding : public Encoding {
  SYS_CLASS(ANSIEncoding, Encoding)
 public:
  ANSIEncoding();
  FERRIN_ENCODING_CONVERSIONS
};

// The ANSI conversions under another name; no restriction to 7 bits.
class ASCIIEncoding : public ANSIEncoding {
  SYS_CLASS(ASCIIEncoding, ANSIEncoding)
 public:
  ASCIIEncoding();
};

// UTF-16 little-endian. ANSI text is converted to UTF-16 with the ANSI code
// page first.
class UnicodeEncoding : public Encoding {
  SYS_CLASS(UnicodeEncoding, Encoding)
 public:
  FERRIN_ENCODING_CONVERSIONS
  int32_t GetMaxByteCount(int32_t charCount) const override;
  int32_t GetMaxCharCount(int32_t byteCount) const override;
};

// UTF-16 big-endian: every path writes and reads the two bytes of a unit
// swapped.
class BigEndianUnicodeEncoding : public UnicodeEncoding {
  SYS_CLASS(BigEndianUnicodeEncoding, UnicodeEncoding)
 public:
  using UnicodeEncoding::GetBytes;
  using UnicodeEncoding::GetWideString;
  int32_t GetBytes(const Sys::String& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,
                   int32_t byteIndex) const override;
  Sys::String GetWideString(const Sys::TBytes& bytes, int32_t index, int32_t count) const override;
};

// UTF-8. Unpaired surrogates encode as U+FFFD; invalid UTF-8 decodes to
// U+FFFD.
class UTF8Encoding : public Encoding {
  SYS_CLASS(UTF8Encoding, Encoding)
 public:
  // The ANSI range form returns charCount (the characters taken), not the
  // bytes written. The UTF-16 range form takes the units as Copy does (the
  // range is cut at the end of the text) and returns the bytes written.
  FERRIN_ENCODING_CONVERSIONS
  int32_t GetMaxByteCount(int32_t charCount) const override;
  int32_t GetMaxCharCount(int32_t byteCount) const override;
};

// Any other code page, through the code-page conversions of the runtime.
// A conversion that fails raises EOSError.
class CodePageEncoding : public Encoding {
  SYS_CLASS(CodePageEncoding, Encoding)
 public:
  explicit CodePageEncoding(uint32_t codePage);
  uint32_t CodePage() const noexcept { return FCodePage; }

  FERRIN_ENCODING_CONVERSIONS

 private:
  uint32_t FCodePage;
};

#undef FERRIN_ENCODING_CONVERSIONS

// ------------------------------------------------------ WideStringBuilder

// Accumulates UTF-16 text in a growable buffer. Growth: when an operation
// needs n more units and the free space is below n, the buffer becomes
// n + Length + capacity / 2 units; it never shrinks. Indices count from 0.
class WideStringBuilder : public Sys::TObject {
  SYS_CLASS(WideStringBuilder, Sys::TObject)
 public:
  // A negative capacity raises ERangeError.
  explicit WideStringBuilder(int32_t capacity);
  WideStringBuilder(const Sys::String& value, int32_t capacity);

  void Append(const Sys::String& value);
  // count units of value from startIndex; nothing for count 0 or below. A
  // range outside value raises ERangeError.
  void Append(const Sys::String& value, int32_t startIndex, int32_t count);
  void Append(char16_t value);
  // repeatCount copies; nothing for 0 or below.
  void Append(char16_t value, int32_t repeatCount);
  // The other builder's text (it may be this builder); nothing for nil.
  void Append(const WideStringBuilder* value);
  // index from 0 to Length; outside that ERangeError.
  void Insert(int32_t index, const Sys::String& value);
  // Every occurrence, scanning left to right; replaced text is not searched
  // again. An empty oldValue changes nothing.
  void Replace(const Sys::String& oldValue, const Sys::String& newValue);

  Sys::String ToString() const;
  // The unit at index; the zero character outside the buffer. Positions past
  // Length inside the buffer give what it holds there.
  char16_t GetChar(int32_t index) const noexcept;
  char16_t Chars(int32_t index) const noexcept { return GetChar(index); }

  int32_t Length() const noexcept { return FActualLength; }
  // Grows when the free space is below value; a negative value raises
  // ERangeError. Units beyond the old length keep what the buffer holds.
  void SetLength(int32_t value);
  // Units in the buffer.
  int32_t Capacity() const noexcept { return static_cast<int32_t>(FString.size()); }

 private:
  // Makes room for n more units by the growth rule.
  void EnsureFree(int32_t n);
  // First position at or after startIndex where value matches; -1 if none.
  int32_t IndexOfText(const Sys::String& value, int32_t startIndex) const noexcept;

  std::vector<char16_t> FString;  // its size is the capacity
  int32_t FActualLength = 0;
};

// Unit start-up and shut-down: the shared encodings and the code-page cache.
void InitVexClassesUnit();
void FinalizeVexClassesUnit();

}  // namespace Ferrin
