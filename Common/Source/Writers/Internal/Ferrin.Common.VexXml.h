// A small forward-only XML writer for the data-set export: StreamWriter
// turns text into bytes on a stream, XmlTextWriter builds the text of the
// current element in a growable buffer (so that attributes can still be
// inserted into a start tag already written and the start tag is closed
// lazily) and hands the buffer to the stream writer whenever content or an
// end tag completes. There is no reader here.
#pragma once

#include <cstdint>
#include <vector>

#include "Ferrin.Common.VexXml.Errors.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {
class TStream;
}

namespace Ferrin {

class Encoding;
class WideStringBuilder;

enum class XmlFormatting : uint8_t { fmtNone, fmtIndented };

// The last thing written: an attribute, (never entered), content or an end
// tag, a start tag without attributes yet, nothing yet.
enum class XmlWriteState : uint8_t { wsAttribute, wsClosed, wsContent, wsElement, wsStart };

// Text to bytes through an encoding, at the stream's position; never a
// byte-order mark.
class StreamWriter : public Sys::TObject {
  SYS_CLASS(StreamWriter, Sys::TObject)
 public:
  // A file of its own: appended to when Append and the file exists, else
  // created (an existing file is replaced); the ANSI encoding.
  StreamWriter(const Sys::String& path, bool Append);
  // Writes into output, which stays the caller's.
  StreamWriter(Sys::TStream* output, Encoding* aEncoding);
  ~StreamWriter() override;
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  void Close() {}
  void Flush() {}
  void Write(const Sys::String& value);
  void WriteLine(const Sys::String& value);

  Sys::TStream* BaseStream() const noexcept { return FStream; }
  Encoding* CurrentEncoding() const noexcept { return FEncoding; }

 private:
  friend class XmlTextWriter;
  // The encoded bytes of the builder's whole text.
  void WriteBuilder(const WideStringBuilder& text);

  Sys::TStream* FStream = nullptr;
  bool FReleaseStream = false;
  Encoding* FEncoding = nullptr;
  Sys::TBytes FBytes;  // reused for every write
};

class XmlTextWriter : public Sys::TObject {
  SYS_CLASS(XmlTextWriter, Sys::TObject)
 public:
  // w stays the caller's; it must outlive the writer.
  explicit XmlTextWriter(StreamWriter* w);
  ~XmlTextWriter() override;
  XmlTextWriter(const XmlTextWriter&) = delete;
  XmlTextWriter& operator=(const XmlTextWriter&) = delete;

  void WriteStartElement(const Sys::String& LocalName);
  void WriteStartElement(const Sys::String& Prefix, const Sys::String& LocalName, const Sys::String& ns);
  void WriteStartElement(const Sys::String& LocalName, const Sys::String& ns);

  void WriteAttributeString(const Sys::String& LocalName, const Sys::String& Value);
  void WriteAttributeString(const Sys::String& Prefix, const Sys::String& LocalName, const Sys::String& ns,
                            const Sys::String& Value);

  void WriteEndElement();
  void WriteFullEndElement();

  void WriteElementString(const Sys::String& LocalName, const Sys::String& Value);
  void WriteElementString(const Sys::String& LocalName, const Sys::String& ns, const Sys::String& Value);

  // Closes a pending start tag and appends Text unescaped.
  void WriteString(const Sys::String& Text);
  // Appends Value unescaped without closing a pending start tag; no
  // attribute can follow.
  void Append(const Sys::String& Value);
  // Writes the buffer out.
  void Close();

  // Raises XmlException "Invalid XML character U+%.4X" for the first
  // character of Text that XML 1.0 cannot carry (a control other than TAB,
  // LF and CR, U+FFFE, U+FFFF, a lone surrogate); for callers that write
  // text past the writer.
  static void CheckText(const Sys::String& Text);

  XmlFormatting Formatting() const noexcept { return FFormatting; }
  void SetFormatting(XmlFormatting value) noexcept { FFormatting = value; }
  int32_t Indentation() const noexcept { return FIndentation; }
  void SetIndentation(int32_t value) noexcept { FIndentation = value; }
  char16_t IndentChar() const noexcept { return FIndentChar; }
  void SetIndentChar(char16_t value) noexcept { FIndentChar = value; }
  char16_t QuoteChar() const noexcept { return FQuoteChar; }
  void SetQuoteChar(char16_t value) noexcept { FQuoteChar = value; }
  XmlWriteState WriteState() const noexcept { return FWriteState; }

 private:
  void DoStartElement(const Sys::String& Prefix, const Sys::String& LocalName, const Sys::String& ns);
  void DoAttribute(const Sys::String& Prefix, const Sys::String& LocalName, const Sys::String& Value,
                   const Sys::String& ns);
  void DoElementString(const Sys::String& LocalName, const Sys::String& ns, const Sys::String& Value);
  void CloseStartTag();
  void FlushText();
  void AppendIndent();
  void WriteEndTag();
  Sys::String PopTag();

  WideStringBuilder* FText;
  XmlFormatting FFormatting = XmlFormatting::fmtNone;
  int32_t FIndentation = 2;
  char16_t FIndentChar = u' ';
  char16_t FQuoteChar = u'"';
  XmlWriteState FWriteState = XmlWriteState::wsStart;
  int32_t FDepth = 0;
  std::vector<int32_t> FPosStack;
  std::vector<Sys::String> FTagStack;
  StreamWriter* FWriter;
};

}  // namespace Ferrin
