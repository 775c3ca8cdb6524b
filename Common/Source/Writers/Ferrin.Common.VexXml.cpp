// The XML text writer and its stream writer. The writer keeps the text of
// the element being built in one buffer: start tags stay open until content,
// a child or an end tag follows, attributes are inserted at the position
// remembered for the open start tag, and the buffer goes to the stream in
// one piece whenever content or an end tag completes.
#include "Ferrin.Common.VexXml.h"

#include "Ferrin.Common.VexClasses.h"
#include "Sys.Format.h"
#include "Sys.Streams.h"

namespace Ferrin {

namespace {

namespace XmlMsg {
constexpr const char16_t* SPrefixWithoutNamespace = u"Cannot use a prefix with an empty namespace";
constexpr const char16_t* SAttributeInContent =
    u"Token WriteAttributeString in state Content would result in an invalid XML document";
constexpr const char16_t* SNoStartTag = u"There was no XML start tag open";
constexpr const char16_t* SInvalidChar = u"Invalid XML character U+%.4X";
}  // namespace XmlMsg

constexpr int32_t XmlTextCapacity = 8192;

// Is c a character XML 1.0 can carry on its own (surrogates are judged in
// pairs by CheckXmlText)?
inline bool IsXmlChar(char16_t c) noexcept {
  if (c >= 0x20) return c < 0xFFFE;
  return c == 0x9 || c == 0xA || c == 0xD;
}

// Refuses a text holding a character that XML 1.0 cannot carry (a control
// character, U+FFFE, U+FFFF or a lone surrogate), naming it, before anything
// of the text is written.
void CheckXmlText(const Sys::String& text) {
  const char16_t* p = text.c_str();
  const int32_t n = text.Length();
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c >= 0x20 && c < 0xD800) continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || !IsXmlChar(c))
      throw XmlException(Sys::Format(XmlMsg::SInvalidChar, static_cast<int32_t>(c)));
  }
}

// The fixed pieces of markup, made once.
struct TXmlTexts {
  Sys::String CrLf{u"\r\n"}, EndTagOpen{u"</"}, SelfClose{u" />"}, Xmlns{u" xmlns"}, XmlnsColon{u" xmlns:"},
      XmlnsEquals{u" xmlns="};
  Sys::String Amp{u"&#x26;"}, Apos{u"&#x27;"}, Quot{u"&#x22;"}, Lt{u"&#x3c;"}, Gt{u"&#x3e;"}, Cr{u"&#xd;"},
      Lf{u"&#xa;"}, Tab{u"&#x9;"};
};
const TXmlTexts& XmlTexts() {
  static const TXmlTexts texts;
  return texts;
}

// The character reference for c, or null when c is written as it is. In an
// attribute value line breaks and tabs are references too, since a reader
// turns them into blanks; in element text only the carriage return is, since
// a reader turns it into a line feed.
const Sys::String* XmlEscapeOf(char16_t c, bool attribute) {
  const TXmlTexts& t = XmlTexts();
  switch (c) {
    case u'&': return &t.Amp;
    case u'\'': return &t.Apos;
    case u'"': return &t.Quot;
    case u'<': return &t.Lt;
    case u'>': return &t.Gt;
    case u'\r': return &t.Cr;
    case u'\n': return attribute ? &t.Lf : nullptr;
    case u'\t': return attribute ? &t.Tab : nullptr;
    default: return nullptr;
  }
}

// Appends the escaped text: runs of plain characters in one piece.
void AppendXmlEscaped(WideStringBuilder& out, const Sys::String& text, bool attribute) {
  const char16_t* p = text.c_str();
  const int32_t n = text.Length();
  int32_t run = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c > u'>') continue;
    const Sys::String* e = XmlEscapeOf(c, attribute);
    if (!e) continue;
    out.Append(text, run, i - run);
    out.Append(*e);
    run = i + 1;
  }
  out.Append(text, run, n - run);
}

}  // namespace

// ----------------------------------------------------------- StreamWriter

StreamWriter::StreamWriter(const Sys::String& path, bool Append)
    : FReleaseStream(true), FEncoding(Encoding::Default()) {
  Sys::TFileStream* file = nullptr;
  if (Append) {
    try {
      file = new Sys::TFileStream(path, Sys::fmOpenWrite);
    } catch (const Sys::EFOpenError&) {
      file = nullptr;
    }
  }
  if (file)
    file->Seek(0, Sys::TSeekOrigin::soEnd);
  else
    file = new Sys::TFileStream(path, Sys::fmCreate);
  FStream = file;
}

StreamWriter::StreamWriter(Sys::TStream* output, Encoding* aEncoding) : FStream(output), FEncoding(aEncoding) {}

StreamWriter::~StreamWriter() {
  if (FReleaseStream) delete FStream;
}

void StreamWriter::Write(const Sys::String& value) {
  if (value.IsEmpty()) return;
  const Sys::TBytes bytes = FEncoding->GetBytes(value);
  FStream->WriteBuffer(bytes.Data(), bytes.Length());
}

void StreamWriter::WriteLine(const Sys::String& value) {
  Write(value);
  Write(XmlTexts().CrLf);
}

void StreamWriter::WriteBuilder(const WideStringBuilder& text) {
  if (text.Length() > 0) Write(text.ToString());
}

// ---------------------------------------------------------- XmlTextWriter

XmlTextWriter::XmlTextWriter(StreamWriter* w) : FText(new WideStringBuilder(XmlTextCapacity)), FWriter(w) {}

XmlTextWriter::~XmlTextWriter() { delete FText; }

void XmlTextWriter::CheckText(const Sys::String& Text) { CheckXmlText(Text); }

void XmlTextWriter::CloseStartTag() {
  if (FWriteState != XmlWriteState::wsAttribute && FWriteState != XmlWriteState::wsElement) return;
  FPosStack.pop_back();
  int32_t last = FText->Length() - 1;
  while (last >= 0 && FText->GetChar(last) <= u' ') --last;
  // Blanks and line breaks after the tag's last character are dropped.
  if (last < FText->Length() - 1) FText->SetLength(last + 1);
  FText->Append(u'>');
}

void XmlTextWriter::FlushText() {
  FWriter->WriteBuilder(*FText);
  FText->SetLength(0);
}

void XmlTextWriter::AppendIndent() {
  if (FFormatting == XmlFormatting::fmtIndented) FText->Append(FIndentChar, FDepth * FIndentation);
}

Sys::String XmlTextWriter::PopTag() {
  if (FTagStack.empty()) throw XmlException(XmlMsg::SNoStartTag);
  Sys::String name = std::move(FTagStack.back());
  FTagStack.pop_back();
  return name;
}

void XmlTextWriter::DoStartElement(const Sys::String& Prefix, const Sys::String& LocalName, const Sys::String& ns) {
  CloseStartTag();
  if (FWriteState == XmlWriteState::wsContent) FlushText();
  if (FDepth > 0) FText->Append(XmlTexts().CrLf);
  AppendIndent();
  FText->Append(u'<');
  if (!Prefix.IsEmpty()) {
    FText->Append(Prefix);
    FText->Append(u':');
  }
  FText->Append(LocalName);
  if (!ns.IsEmpty()) {
    FText->Append(Prefix.IsEmpty() ? XmlTexts().Xmlns : XmlTexts().XmlnsColon);
    FText->Append(Prefix);
    FText->Append(u'=');
    FText->Append(FQuoteChar);
    FText->Append(ns);
    FText->Append(FQuoteChar);
  }
  FPosStack.push_back(FText->Length());
  ++FDepth;
  FTagStack.push_back(Prefix.IsEmpty() ? LocalName : Prefix + u':' + LocalName);
  FWriteState = XmlWriteState::wsElement;
}

void XmlTextWriter::WriteStartElement(const Sys::String& LocalName) { DoStartElement(Sys::String(), LocalName, {}); }

void XmlTextWriter::WriteStartElement(const Sys::String& Prefix, const Sys::String& LocalName, const Sys::String& ns) {
  if (!Prefix.IsEmpty() && ns.IsEmpty()) throw XmlException(XmlMsg::SPrefixWithoutNamespace);
  DoStartElement(Prefix, LocalName, ns);
}

void XmlTextWriter::WriteStartElement(const Sys::String& LocalName, const Sys::String& ns) {
  DoStartElement(Sys::String(), LocalName, ns);
}

void XmlTextWriter::DoAttribute(const Sys::String& Prefix, const Sys::String& LocalName, const Sys::String& Value,
                                const Sys::String& ns) {
  if (FWriteState != XmlWriteState::wsAttribute && FWriteState != XmlWriteState::wsElement)
    throw XmlException(XmlMsg::SAttributeInContent);
  CheckXmlText(Value);
  const int32_t pos = FPosStack.back();
  // Usually the open start tag ends the buffer and the attribute is simply
  // appended; otherwise it is built aside and inserted.
  WideStringBuilder* out = FText;
  WideStringBuilder aside(0);
  if (pos != FText->Length()) out = &aside;
  const int32_t start = out->Length();
  out->Append(u' ');
  if (!Prefix.IsEmpty()) {
    out->Append(Prefix);
    out->Append(u':');
  }
  out->Append(LocalName);
  out->Append(u'=');
  out->Append(FQuoteChar);
  AppendXmlEscaped(*out, Value, true);
  out->Append(FQuoteChar);
  // Without a prefix the namespace is the default one ("xmlns="): an
  // empty prefix after "xmlns:" is not well-formed.
  if (!ns.IsEmpty()) {
    out->Append(Prefix.IsEmpty() ? XmlTexts().Xmlns : XmlTexts().XmlnsColon);
    out->Append(Prefix);
    out->Append(u'=');
    out->Append(FQuoteChar);
    out->Append(ns);
    out->Append(FQuoteChar);
  }
  const int32_t added = out->Length() - start;
  if (out == &aside) FText->Insert(pos, aside.ToString());
  FPosStack.back() = pos + added;
  FWriteState = XmlWriteState::wsAttribute;
}

void XmlTextWriter::WriteAttributeString(const Sys::String& LocalName, const Sys::String& Value) {
  DoAttribute(Sys::String(), LocalName, Value, Sys::String());
}

void XmlTextWriter::WriteAttributeString(const Sys::String& Prefix, const Sys::String& LocalName, const Sys::String& ns,
                                         const Sys::String& Value) {
  if (!Prefix.IsEmpty() && ns.IsEmpty()) throw XmlException(XmlMsg::SPrefixWithoutNamespace);
  DoAttribute(Prefix, LocalName, Value, ns);
}

void XmlTextWriter::WriteEndTag() {
  CloseStartTag();
  Sys::String name = PopTag();
  const int32_t len = FText->Length();
  if (len == 0 || (len >= 2 && FText->GetChar(len - 1) != u'\n' && FText->GetChar(len - 2) != u'\r')) {
    FText->Append(XmlTexts().CrLf);
    AppendIndent();
  }
  FText->Append(XmlTexts().EndTagOpen);
  FText->Append(name);
  FText->Append(u'>');
  FWriteState = XmlWriteState::wsContent;
}

void XmlTextWriter::WriteEndElement() {
  if (FTagStack.empty()) throw XmlException(XmlMsg::SNoStartTag);
  --FDepth;
  if (FWriteState == XmlWriteState::wsAttribute) {
    // The open start tag's insertion position goes with it.
    FPosStack.pop_back();
    FText->Append(XmlTexts().SelfClose);
    PopTag();
    FWriteState = XmlWriteState::wsContent;
  } else {
    WriteEndTag();
  }
  FlushText();
}

void XmlTextWriter::WriteFullEndElement() {
  if (FTagStack.empty()) throw XmlException(XmlMsg::SNoStartTag);
  --FDepth;
  WriteEndTag();
  FlushText();
}

void XmlTextWriter::DoElementString(const Sys::String& LocalName, const Sys::String& ns, const Sys::String& Value) {
  CheckXmlText(Value);
  CloseStartTag();
  const bool deeper = FWriteState == XmlWriteState::wsElement;
  if (deeper) ++FDepth;
  FText->Append(XmlTexts().CrLf);
  AppendIndent();
  FText->Append(u'<');
  FText->Append(LocalName);
  if (!ns.IsEmpty()) {
    FText->Append(XmlTexts().XmlnsEquals);
    FText->Append(FQuoteChar);
    FText->Append(ns);
    FText->Append(FQuoteChar);
  }
  FText->Append(u'>');
  AppendXmlEscaped(*FText, Value, false);
  FText->Append(XmlTexts().EndTagOpen);
  FText->Append(LocalName);
  FText->Append(u'>');
  if (deeper) --FDepth;
  FlushText();
  FWriteState = XmlWriteState::wsContent;
}

void XmlTextWriter::WriteElementString(const Sys::String& LocalName, const Sys::String& Value) {
  DoElementString(LocalName, Sys::String(), Value);
}

void XmlTextWriter::WriteElementString(const Sys::String& LocalName, const Sys::String& ns, const Sys::String& Value) {
  DoElementString(LocalName, ns, Value);
}

void XmlTextWriter::WriteString(const Sys::String& Text) {
  CheckXmlText(Text);
  CloseStartTag();
  FText->Append(Text);
  FWriteState = XmlWriteState::wsContent;
}

void XmlTextWriter::Append(const Sys::String& Value) {
  CheckXmlText(Value);
  FText->Append(Value);
  FWriteState = XmlWriteState::wsContent;
}

void XmlTextWriter::Close() { FlushText(); }

}  // namespace Ferrin
