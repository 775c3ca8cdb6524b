// The XML document of the runtime layer: lines of text kept beside a libxml2
// tree that is parsed from them on demand and written back as Unicode text.
#include "Sys.XmlDoc.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <memory>
#include <string>
#include <string_view>

#include "Sys.Classes.h"
#include "Sys.Format.h"

namespace Sys {

namespace Detail::XmlDoc {

// The network stays out of reach; the text's encoding hint is ignored since
// the parser always receives UTF-8 converted from Unicode text. Entities are
// not substituted and no external DTD is loaded (the defaults).
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;

struct TParserCtxtDeleter {
  void operator()(xmlParserCtxt* c) const noexcept { xmlFreeParserCtxt(c); }
};
struct TSaveBufferDeleter {
  void operator()(xmlBuffer* b) const noexcept { xmlBufferFree(b); }
};

bool IsBlank(std::u16string_view s) noexcept {
  for (char16_t c : s)
    if (c > u' ' && c != u'\uFEFF') return false;
  return true;
}

// "<?xml" and a blank at the very start (after a byte-order mark): the text
// declares itself, and the written text declares itself too.
bool HasDeclaration(std::u16string_view s) noexcept {
  if (!s.empty() && s.front() == u'\uFEFF') s.remove_prefix(1);
  return s.size() > 5 && s.substr(0, 5) == u"<?xml" && (s[5] == u' ' || s[5] == u'\t' || s[5] == u'\r' || s[5] == u'\n');
}

// The first error of a parse: the one that names the actual fault (the later
// ones follow from it, like "premature end of data").
struct TFirstError {
  bool Seen = false;
  String Reason;
  int Line = 0;
  int Column = 0;
};

void KeepFirstError(void* userData, xmlError* err) {
  auto* ctxt = static_cast<xmlParserCtxt*>(userData);
  auto* first = ctxt ? static_cast<TFirstError*>(ctxt->_private) : nullptr;
  if (!first || first->Seen || !err || err->level < XML_ERR_ERROR) return;
  first->Seen = true;
  if (err->message) first->Reason = Trim(Utf8ToString(err->message));
  first->Line = err->line;
  first->Column = err->int2;
}

[[noreturn]] void RaiseParseError(const TFirstError& first, const xmlError* last) {
  TFirstError e = first;
  if (!e.Seen && last) {
    if (last->message) e.Reason = Trim(Utf8ToString(last->message));
    e.Line = last->line;
    e.Column = last->int2;
  }
  if (e.Reason.IsEmpty()) e.Reason = Msg::SXMLInvalidDocument;
  throw EDOMParseError(Format(Msg::SXMLParseError, e.Reason, e.Line, e.Column));
}

_xmlDoc* Parse(const String& text) {
  if (IsBlank(text.View())) {
    xmlDoc* empty = xmlNewDoc(BAD_CAST "1.0");
    if (!empty) RaiseOutOfMemory();
    return empty;
  }
  xmlInitParser();
  const std::string utf8 = text.ToUtf8();
  std::unique_ptr<xmlParserCtxt, TParserCtxtDeleter> ctxt(xmlNewParserCtxt());
  if (!ctxt) RaiseOutOfMemory();
  TFirstError first;
  ctxt->_private = &first;
  ctxt->sax->serror = KeepFirstError;
  xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                  ParseOptions);
  if (!doc || !ctxt->wellFormed) {
    if (doc) xmlFreeDoc(doc);
    RaiseParseError(first, xmlCtxtGetLastError(ctxt.get()));
  }
  return doc;
}

// The tree as UTF-8 without declaration; libxml2 ends each top-level node
// with LF and writes carriage returns in content as character references.
std::string Serialize(xmlDoc* doc) {
  std::unique_ptr<xmlBuffer, TSaveBufferDeleter> buf(xmlBufferCreate());
  if (!buf) RaiseOutOfMemory();
  xmlSaveCtxt* save = xmlSaveToBuffer(buf.get(), "UTF-8", XML_SAVE_NO_DECL);
  if (!save) RaiseOutOfMemory();
  xmlSaveDoc(save, doc);
  xmlSaveClose(save);
  const xmlChar* content = xmlBufferContent(buf.get());
  return std::string(reinterpret_cast<const char*>(content), static_cast<std::size_t>(xmlBufferLength(buf.get())));
}

// The declaration the written text starts with: version and standalone as
// parsed, no encoding.
std::string Declaration(const xmlDoc* doc) {
  std::string decl = "<?xml version=\"";
  decl += doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0";
  decl += '"';
  if (doc->standalone == 1) decl += " standalone=\"yes\"";
  if (doc->standalone == 0) decl += " standalone=\"no\"";
  decl += "?>\n";
  return decl;
}

// LF becomes CR LF (a bare LF in the output is either a separator or content
// that reads back as LF); the final line break goes.
String ToPlatformText(std::string_view utf8) {
  while (!utf8.empty() && utf8.back() == '\n') utf8.remove_suffix(1);
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 16);
  for (char c : utf8) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return Utf8ToString(out);
}

}  // namespace Detail::XmlDoc

TXMLDocument::TXMLDocument() : FXML(new TStringList()) {
  FXML->SetOnChange(TNotifyEvent([this](TObject*) { LinesChanged(); }, this));
}

TXMLDocument::~TXMLDocument() {
  CloseTree();
  delete FXML;
}

TStrings* TXMLDocument::XML() { return FXML; }

void TXMLDocument::LinesChanged() {
  if (!FSettingText) CloseTree();
}

void TXMLDocument::CloseTree() noexcept {
  if (FTree) {
    xmlFreeDoc(FTree);
    FTree = nullptr;
  }
}

void TXMLDocument::SetActive(bool value) {
  if (value == Active()) return;
  if (value)
    FTree = Detail::XmlDoc::Parse(FXML->Text());
  else
    CloseTree();
}

void TXMLDocument::LoadFromXML(const String& xml) {
  CloseTree();
  FSettingText = true;
  try {
    FXML->SetText(xml);
  } catch (...) {
    FSettingText = false;
    throw;
  }
  FSettingText = false;
  // Parsed from the text itself, not from the lines: a final line break is
  // the only difference, and the tree does not see it.
  FTree = Detail::XmlDoc::Parse(xml);
}

_xmlDoc* TXMLDocument::Tree() {
  SetActive(true);
  return FTree;
}

String TXMLDocument::SaveToXML() {
  xmlDoc* doc = Tree();
  std::string text;
  if (Detail::XmlDoc::HasDeclaration(FXML->Text().View())) text = Detail::XmlDoc::Declaration(doc);
  text += Detail::XmlDoc::Serialize(doc);
  return Detail::XmlDoc::ToPlatformText(text);
}

String TXMLDocument::DocumentElementName() {
  const xmlNode* root = xmlDocGetRootElement(Tree());
  if (!root) return String();
  std::string name;
  if (root->ns && root->ns->prefix) {
    name = reinterpret_cast<const char*>(root->ns->prefix);
    name += ':';
  }
  name += reinterpret_cast<const char*>(root->name);
  return Utf8ToString(name);
}

Ref<IXMLDocument> NewXMLDocument() { return Ref<IXMLDocument>(Make<TXMLDocument>()); }

Ref<IXMLDocument> LoadXMLData(const String& xml) {
  Ref<IXMLDocument> doc(Make<TXMLDocument>());
  doc->LoadFromXML(xml);
  return doc;
}

}  // namespace Sys
