// The XML document of the runtime layer, on libxml2: a document made from
// text, parsed into a tree on demand, written back as text, and read as
// lines.
//
// A document holds two things: its XML text, kept as lines (XML()), and the
// tree parsed from that text while the document is active. The lines are the
// text the document was given, unchanged; SaveToXML writes the tree. Changing
// the lines closes the document, so the tree never disagrees with them; the
// next use of the tree parses them again.
//
// Parsing never reaches the network nor reads external entities or DTDs, and
// the text's own encoding declaration is ignored: the text is already
// Unicode.
#pragma once

#include "Sys.Exceptions.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

struct _xmlDoc;

namespace Sys {

class TStrings;
class TStringList;

// Malformed XML text: the parser's reason, then the line and column.
SYS_EXCEPTION(EDOMParseError, Exception)

namespace Msg {
inline constexpr const char16_t* SXMLParseError = u"%s\r\nLine: %d\r\nColumn: %d";
// The reason when the parser gives none.
inline constexpr const char16_t* SXMLInvalidDocument = u"Invalid XML document";
}  // namespace Msg

class IXMLDocument : public virtual IInterface {
 public:
  // The document's XML text as lines; the list belongs to the document.
  // Changing it replaces the text and closes the document.
  virtual TStrings* XML() = 0;
  // Whether the tree has been parsed from the lines.
  virtual bool Active() const = 0;
  // True parses the lines (blank text gives an empty tree; malformed text
  // raises EDOMParseError and leaves the document closed); False drops the
  // tree.
  virtual void SetActive(bool value) = 0;
  // Replaces the lines by the text and parses it (EDOMParseError as above;
  // the lines then hold the text and the document stays closed).
  virtual void LoadFromXML(const String& xml) = 0;
  // The tree written as text, activating the document first. An XML
  // declaration is written when the text had one (without an encoding: the
  // result is Unicode text); line breaks are CR LF; no line break follows
  // the last node. An empty tree gives the empty text.
  virtual String SaveToXML() = 0;
  // The name of the root element, activating the document first; empty for
  // an empty tree.
  virtual String DocumentElementName() = 0;
};

// The document behind IXMLDocument. It belongs to no owner: it lives as long
// as interface references to it do. Descendants that work on the tree reach
// it through Tree().
class TXMLDocument : public TInterfacedObject, public IXMLDocument {
  SYS_CLASS(TXMLDocument, TInterfacedObject)
 public:
  TXMLDocument();
  ~TXMLDocument() override;
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  TStrings* XML() override;
  bool Active() const override { return FTree != nullptr; }
  void SetActive(bool value) override;
  void LoadFromXML(const String& xml) override;
  String SaveToXML() override;
  String DocumentElementName() override;

 protected:
  // The tree, activating the document first; never null afterwards.
  _xmlDoc* Tree();

 private:
  void LinesChanged();
  void CloseTree() noexcept;

  TStringList* FXML;
  _xmlDoc* FTree = nullptr;
  bool FSettingText = false;
};

// A new empty, closed document.
Ref<IXMLDocument> NewXMLDocument();
// A new document holding the text, parsed (EDOMParseError when malformed).
Ref<IXMLDocument> LoadXMLData(const String& xml);

}  // namespace Sys
