// The data set's XML and JSON exports: field metadata and value texts from
// the service, the persisted-recordset layout from the XML serializer and
// the metadata and rows from the JSON serializer, each through its writer.
#include <cmath>
#include <cstdio>

#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexJson.h"
#include "Ferrin.Common.VexXml.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace {

// The largest int32, written as dt:maxLength for memo and blob fields in place of the descriptor's
// length.
constexpr int32_t MaxLengthUnlimited = 2147483647;
// Row text goes to the stream whenever this many characters are pending.
constexpr int32_t RowFlushChars = 64 * 1024;

// ASCII letters, "_" and (not first) digits; the empty name is valid.
bool IsValidIdentifier(const Sys::String& Name) {
  // An empty name skips the loop and counts as valid, so CollectFields gives it no alias for its
  // characters. Letters outside ASCII fail the test and lead to an alias.
  const char16_t* p = Name.c_str();
  for (int32_t i = 0; i < Name.Length(); ++i) {
    const char16_t c = p[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    // The digit test needs i > 0: "a1" passes, while "1a" fails at its first character.
    if (!letter && !(i > 0 && c >= u'0' && c <= u'9')) return false;
  }
  return true;
}

// Takes the output of snprintf below; plain ASCII is valid UTF-8, so the conversion changes no
// character.
Sys::String Ascii(const char* text) { return Sys::Utf8ToString(text); }

// Gives the day alone, padded with zeros: 5 March 2024 becomes "2024-03-05". With only digits and
// hyphens in it, the text needs no escaping in XML.
Sys::String DateText(Sys::TDateTime Value) {
  int y = 0, m = 0, d = 0;
  Sys::DecodeDate(Value, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return Ascii(buf);
}

// Works in whole seconds: DecodeTime also yields the milliseconds, but they are not part of the
// text, so 14:07:09.250 becomes "14:07:09".
Sys::String TimeText(Sys::TDateTime Value) {
  int h = 0, mi = 0, s = 0, ms = 0;
  Sys::DecodeTime(Value, h, mi, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
  return Ascii(buf);
}

// The first locale decimal separator becomes ".".
Sys::String DotDecimal(Sys::String Text) {
  // With "," as the separator, "1234,5" becomes "1234.5". If the comma stayed,
  // IsJsonNumberOrLiteral would refuse the text and the JSON export would write null.
  const char16_t sep = Sys::FormatSettings().DecimalSeparator;
  if (sep == u'.') return Text;
  std::u16string s(Text.c_str(), static_cast<std::size_t>(Text.Length()));
  const std::size_t at = s.find(sep);
  if (at != std::u16string::npos) s[at] = u'.';
  return Sys::String(s.c_str(), static_cast<int32_t>(s.size()));
}

// Writes two digits for a byte, the high half first, so 0x3F gives "3F". It appends, so what Out
// already holds stays in front.
void AppendHex(std::u16string& Out, const uint8_t* Bytes, std::size_t Count) {
  static const char16_t Digits[] = u"0123456789ABCDEF";
  for (std::size_t i = 0; i < Count; ++i) {
    Out.push_back(Digits[Bytes[i] >> 4]);
    Out.push_back(Digits[Bytes[i] & 15]);
  }
}

// One pass over the text, so no replacement is escaped again. Line breaks
// and tabs are written as references, which a reader keeps (a literal one
// in an attribute becomes a blank); characters XML cannot carry are refused
// by the writer.
void AppendEscaped(std::u16string& Out, const Sys::String& Text) {
  const char16_t* p = Text.c_str();
  for (int32_t i = 0; i < Text.Length(); ++i) {
    switch (p[i]) {
      case u'"': Out += u"&#x22;"; break;
      case u'&': Out += u"&#x26;"; break;
      case u'\'': Out += u"&#x27;"; break;
      case u'<': Out += u"&#x3c;"; break;
      case u'>': Out += u"&#x3e;"; break;
      case u'\r': Out += u"&#xd;"; break;
      case u'\n': Out += u"&#xa;"; break;
      case u'\t': Out += u"&#x9;"; break;
      default: Out.push_back(p[i]);
    }
  }
}

}  // namespace

// ------------------------------------------------------------ serializer

// One export: the template Write keeps the data set's state and the writer's
// lifetime; descendants supply the syntax.
class TDataSetSerializer : public Sys::TObject {
  SYS_CLASS(TDataSetSerializer, Sys::TObject)
 public:
  // The three pointers are borrowed: no destructor here deletes them, so the service, the data set
  // and the stream must outlive the serializer.
  TDataSetSerializer(TDataSetService* AOwner, TFRMemDataSet* ADataSet, Sys::TStream* AStream)
      : FOwner(AOwner), FStream(AStream), FDataSet(ADataSet) {}
  ~TDataSetSerializer() override = default;

  // Undoes its steps in reverse order, the writer first and the data set's state last, whether or
  // not an export step raises. SaveDataSetState stands outside the try because it cleans up after
  // its own failure; restoring on top of that would enable the controls a second time.
  void Write() {
    SaveDataSetState();
    try {
      // If this raises, FreeWriter does not run. Whatever was already allocated is then deleted by
      // the descendant's destructor.
      CreateWriter();
      try {
        WriteDocumentBegin();
        // The order matters beyond the layout of the document: WriteMetaData runs CollectFields,
        // and WriteData loops over the list that it fills.
        WriteHeader();
        WriteMetaData();
        WriteData();
        WriteDocumentEnd();
      } catch (...) {
        FreeWriter();
        throw;
      }
      FreeWriter();
    } catch (...) {
      RestoreDataSetState();
      throw;
    }
    RestoreDataSetState();
  }

  // When false, WriteFieldAttributes stops after the name and the base column. The JSON serializer
  // returns false, so number, key and null flags appear in the XML only.
  virtual bool ExtendedMetaData() { return true; }
  virtual void WriteFieldName(const Sys::String& Namespace, const Sys::String& Name, const Sys::String& Alias) = 0;
  virtual void WriteAttributeString(const Sys::String& Namespace, const Sys::String& Name,
                                    const Sys::String& Value) = 0;
  virtual void WriteAttributeInteger(const Sys::String& Namespace, const Sys::String& Name, int32_t Value) = 0;
  virtual void WriteAttributeBoolean(const Sys::String& Namespace, const Sys::String& Name, bool Value) = 0;
  // Does nothing by default, which suits XML attributes. The JSON serializer overrides it, so the
  // service can call it between attributes without knowing the syntax.
  virtual void WriteSeparator() {}

 protected:
  virtual void CreateWriter() { FFieldAliases.clear(); }
  virtual void FreeWriter() { FFieldAliases.clear(); }
  // Notes whether the data set was open before Open changes that, and bookmarks the current row
  // because WriteData moves through all rows. Controls are disabled first, so that bound ones do
  // not follow that walk.
  virtual void SaveDataSetState() {
    FOldActive = FDataSet->Active();
    FDataSet->DisableControls();
    try {
      FDataSet->Open();
      FBookmark = FDataSet->GetBookmark();
    } catch (...) {
      // Controls left disabled by a failed open would never show the data
      // set again.
      if (!FOldActive) FDataSet->Close();
      FDataSet->EnableControls();
      throw;
    }
  }
  // A data set that was closed before the export is closed again and has no row to return to; one
  // that was open goes back to its bookmarked row. Controls are enabled last, after these moves.
  virtual void RestoreDataSetState() {
    FDataSet->SetActive(FOldActive);
    if (FOldActive && !FBookmark.IsEmpty()) FDataSet->GotoBookmark(FBookmark);
    FDataSet->FreeBookmark(FBookmark);
    FDataSet->EnableControls();
  }
  virtual void WriteDocumentBegin() {}
  virtual void WriteDocumentEnd() {}
  virtual void WriteHeader() {}
  virtual void WriteMetaData() = 0;
  virtual void WriteData() = 0;

  // The fields written, with their descriptors, and the alias of each
  // (empty when its name is a valid identifier). An alias "c" + n skips
  // numbers whose text is some field's name, and a name starting with "xml"
  // is aliased, so that no key repeats and no attribute turns into a
  // namespace declaration.
  void CollectFields() {
    // Calculated and lookup fields are left out, and so is a field for which GetFieldDesc finds no
    // descriptor. The remaining ones keep the order of the data set's fields, which is also the
    // order of values in a JSON row array.
    FFields.clear();
    FFieldAliases.clear();
    Data::TFields* fields = FDataSet->Fields();
    std::vector<Sys::String> names;
    // Takes the names of all fields, also those skipped below, so an alias cannot match a field
    // that is not exported either.
    for (int i = 0; i < fields->Count(); ++i) names.push_back(fields->Fields(i)->FieldName());
    // Runs on across fields, so two aliases cannot be equal. With the fields "c1", "my field" and
    // "xmlData", the second tries "c1", finds it taken and gets "c2"; the third gets "c3".
    int next = 0;
    for (int i = 0; i < fields->Count(); ++i) {
      Data::TField* field = fields->Fields(i);
      if (field->FieldKind() == Data::TFieldKind::fkCalculated || field->FieldKind() == Data::TFieldKind::fkLookup)
        continue;
      TFieldDesc* desc = FDataSet->GetFieldDesc(field);
      if (!desc) continue;
      const Sys::String& name = desc->Name();
      Sys::String alias;
      // The comparison ignores case, so "XMLData" is aliased just like "xmldata". The length test
      // comes first, and Copy counts characters from 1.
      const bool xmlName = name.Length() >= 3 && Sys::SameText(Sys::Copy(name, 1, 3), u"xml");
      if (!IsValidIdentifier(name) || xmlName) {
        for (;;) {
          alias = Sys::String(u"c") + Sys::IntToStr(++next);
          bool used = false;
          for (const Sys::String& n : names) used = used || Sys::SameText(n, alias);
          if (!used) break;
        }
        FFieldAliases.push_back(name);
      }
      FFields.push_back({field, desc, alias});
    }
  }
  // The key that a row uses for a field. The result can refer to the Alias argument itself, so
  // that must outlive it; the callers pass the alias kept in FFields.
  static const Sys::String& KeyOf(Data::TField* Field, const Sys::String& Alias) {
    return Alias.IsEmpty() ? Field->FieldName() : Alias;
  }

  // Field and Desc point to objects of the data set and are not owned. They are good only while
  // its fields and descriptors are not rebuilt, which is why the list is filled anew for each
  // export.
  struct TWrittenField {
    Data::TField* Field;
    TFieldDesc* Desc;
    Sys::String Alias;
  };
  TDataSetService* FOwner;
  // Holds the original names of the fields that got an alias, not the aliases; those stand in
  // FFields.
  std::vector<Sys::String> FFieldAliases;
  std::vector<TWrittenField> FFields;
  Data::TBookmark FBookmark;
  Sys::TStream* FStream;
  TFRMemDataSet* FDataSet;
  bool FOldActive = false;
};

// The schema goes through the writer's element calls, but the rows are built as plain text in
// WriteData and appended. Escaping, quoting and indenting the rows is therefore this class's own
// work.
class TXmlDataSetSerializer : public TDataSetSerializer {
  SYS_CLASS(TXmlDataSetSerializer, TDataSetSerializer)
 public:
  using TDataSetSerializer::TDataSetSerializer;
  // Covers a CreateWriter that raised halfway, where FreeWriter did not run. After FreeWriter both
  // pointers are null and the second deletion does nothing.
  ~TXmlDataSetSerializer() override { FreeXmlWriter(); }

  TXmlIndentFormat IndentFormat() const noexcept { return FIndentFormat; }
  void SetIndentFormat(TXmlIndentFormat Value) noexcept { FIndentFormat = Value; }

  // With an alias, name carries the key that the rows use and rs:name the original: "my field"
  // with alias "c2" gives name "c2" and rs:name "my field". The namespace argument is ignored
  // because the prefixes are fixed here.
  void WriteFieldName(const Sys::String& /*Namespace*/, const Sys::String& Name, const Sys::String& Alias) override {
    if (Alias.IsEmpty()) {
      FXMLWriter->WriteAttributeString(u"name", Name);
    } else {
      FXMLWriter->WriteAttributeString(u"name", Alias);
      FXMLWriter->WriteAttributeString(u"rs:name", Name);
    }
  }
  void WriteAttributeString(const Sys::String& Namespace, const Sys::String& Name, const Sys::String& Value) override {
    // Joins prefix and name, so "dt" and "maxLength" give dt:maxLength. A prefix passed here has
    // to be one that WriteHeader declares.
    FXMLWriter->WriteAttributeString(Namespace.IsEmpty() ? Name : Namespace + u":" + Name, Value);
  }
  void WriteAttributeInteger(const Sys::String& Namespace, const Sys::String& Name, int32_t Value) override {
    WriteAttributeString(Namespace, Name, Sys::IntToStr(Value));
  }
  void WriteAttributeBoolean(const Sys::String& Namespace, const Sys::String& Name, bool Value) override {
    WriteAttributeString(Namespace, Name, Value ? u"true" : u"false");
  }

 protected:
  void CreateWriter() override {
    TDataSetSerializer::CreateWriter();
    // The XML writer is built on the stream writer, so this one must exist first; FreeXmlWriter
    // deletes them the other way round.
    FDestWriter = new StreamWriter(FStream, Encoding::UTF8());
    FXMLWriter = new XmlTextWriter(FDestWriter);
    // WriteData puts the same quote character around row values by hand, so schema and rows look
    // alike.
    FXMLWriter->SetQuoteChar(u'\'');
    FXMLWriter->SetFormatting(XmlFormatting::fmtIndented);
    // This covers only elements written through the writer. WriteData picks the indentation of the
    // rows itself, so a change here needs a look there too.
    switch (FIndentFormat) {
      case TXmlIndentFormat::ifSpace:
        FXMLWriter->SetIndentChar(u' ');
        FXMLWriter->SetIndentation(2);
        break;
      case TXmlIndentFormat::ifTabulation:
        FXMLWriter->SetIndentChar(u'\t');
        FXMLWriter->SetIndentation(1);
        break;
      case TXmlIndentFormat::ifNone:
        FXMLWriter->SetIndentation(0);
        break;
    }
  }
  void FreeWriter() override {
    FreeXmlWriter();
    TDataSetSerializer::FreeWriter();
  }
  // The root element stays open until WriteDocumentEnd. WriteHeader must follow at once, since
  // attributes can only be added before the first child element.
  void WriteDocumentBegin() override { FXMLWriter->WriteStartElement(u"xml"); }
  void WriteHeader() override {
    FXMLWriter->WriteAttributeString(u"xmlns:s", u"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
    FXMLWriter->WriteAttributeString(u"xmlns:dt", u"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
    FXMLWriter->WriteAttributeString(u"xmlns:rs", u"urn:schemas-microsoft-com:rowset");
    FXMLWriter->WriteAttributeString(u"xmlns:z", u"#RowsetSchema");
  }
  void WriteMetaData() override {
    CollectFields();
    FXMLWriter->WriteStartElement(u"s:Schema");
    // WriteHeader binds the prefix z to "#RowsetSchema", a reference to this id, so the two texts
    // must change together. In the same way the element type named "row" below is what the z:row
    // elements refer to.
    FXMLWriter->WriteAttributeString(u"id", u"RowsetSchema");
    FXMLWriter->WriteStartElement(u"s:ElementType");
    FXMLWriter->WriteAttributeString(u"name", u"row");
    FXMLWriter->WriteAttributeString(u"content", u"eltOnly");
    FXMLWriter->WriteAttributeString(u"rs:updatable", u"true");
    for (const TWrittenField& f : FFields) {
      FXMLWriter->WriteStartElement(u"s:AttributeType");
      // These attributes belong to s:AttributeType and must be written before s:datatype opens;
      // those of WriteFieldType then land on the inner element.
      FOwner->WriteFieldAttributes(f.Field, f.Desc, this, f.Alias);
      FXMLWriter->WriteStartElement(u"s:datatype");
      FOwner->WriteFieldType(f.Field, f.Desc, this, f.Alias);
      FXMLWriter->WriteEndElement();
      FXMLWriter->WriteFullEndElement();
    }
    FXMLWriter->WriteStartElement(u"s:extends");
    FXMLWriter->WriteAttributeString(u"type", u"rs:rowbase");
    FXMLWriter->WriteEndElement();
    // The two calls close s:ElementType and s:Schema, which leaves the root as the open element
    // that receives the row text.
    FXMLWriter->WriteFullEndElement();
    FXMLWriter->WriteFullEndElement();
  }
  void WriteData() override {
    // With blanks, rs:data is indented by two and a row by four. With tabs, rs:data is not
    // indented and a row gets one tab; with ifNone, line breaks are all that separates them.
    const bool space = FIndentFormat == TXmlIndentFormat::ifSpace;
    const char16_t* rowIndent = space ? u"    " : FIndentFormat == TXmlIndentFormat::ifTabulation ? u"\t" : u"";
    std::u16string text = space ? u"\r  <rs:data>" : u"\r<rs:data>";
    Sys::String value;
    // Starts at the first row wherever the cursor stood. An empty data set gives an rs:data
    // element without rows.
    for (FDataSet->First(); !FDataSet->Eof(); FDataSet->Next()) {
      text += u"\r";
      text += rowIndent;
      text += u"<z:row";
      for (const TWrittenField& f : FFields) {
        // A null leaves its attribute out, while an empty string is written as an empty attribute,
        // so a reader can tell them apart.
        if (f.Field->IsNull()) continue;
        bool quote = false;
        FOwner->FieldValueText(f.Field, f.Desc, value, quote);
        const Sys::String& key = KeyOf(f.Field, f.Alias);
        text += u' ';
        text.append(key.c_str(), static_cast<std::size_t>(key.Length()));
        text += u"='";
        // Here quote decides only about escaping; both kinds stand between apostrophes. Numbers,
        // dates and hex digits contain nothing to escape and are copied as they are.
        if (quote)
          AppendEscaped(text, value);
        else
          text.append(value.c_str(), static_cast<std::size_t>(value.Length()));
        text += u'\'';
      }
      text += u" />";
      // Tested after a complete row, so the pending text can pass the limit by the rest of one
      // row. Without it, memory use would grow with the number of rows.
      if (text.size() >= RowFlushChars) FlushRows(text);
    }
    text += space ? u"\r  </rs:data>" : u"\r</rs:data>";
    FlushRows(text);
  }
  void WriteDocumentEnd() override {
    FXMLWriter->WriteFullEndElement();
    FXMLWriter->Close();
  }

 private:
  // Hands the pending row text to the writer and on to the stream.
  void FlushRows(std::u16string& Text) {
    // Close ends a batch here, not the document: later rows and the closing tag of the root still
    // go through the same writer. The text is emptied so that no row goes out twice.
    FXMLWriter->Append(Sys::String(Text.c_str(), static_cast<int32_t>(Text.size())));
    FXMLWriter->Close();
    Text.clear();
  }
  void FreeXmlWriter() {
    // The XML writer goes first because it was built on the stream writer. Setting both to null
    // allows the repeated call from the destructor.
    delete FXMLWriter;
    FXMLWriter = nullptr;
    delete FDestWriter;
    FDestWriter = nullptr;
  }

  StreamWriter* FDestWriter = nullptr;
  XmlTextWriter* FXMLWriter = nullptr;
  TXmlIndentFormat FIndentFormat = TXmlIndentFormat::ifSpace;
};

// Writes one object with a "meta" member for the field list, if wanted, and a "data" member for
// the rows. SaveToJSON sets the three options before Write, as they shape the output while it
// runs.
class TJsonDataSetSerializer : public TDataSetSerializer {
  SYS_CLASS(TJsonDataSetSerializer, TDataSetSerializer)
 public:
  using TDataSetSerializer::TDataSetSerializer;
  ~TJsonDataSetSerializer() override { FreeJsonWriter(); }

  bool StoreFields() const noexcept { return FStoreFields; }
  void SetStoreFields(bool Value) noexcept { FStoreFields = Value; }
  bool DataAsArray() const noexcept { return FDataAsArray; }
  void SetDataAsArray(bool Value) noexcept { FDataAsArray = Value; }
  bool IncludeNulls() const noexcept { return FIncludeNulls; }
  void SetIncludeNulls(bool Value) noexcept { FIncludeNulls = Value; }

  bool ExtendedMetaData() override { return false; }
  // Unlike in XML, "name" keeps the original name here and a separate "alias" member holds the key
  // used in the rows.
  void WriteFieldName(const Sys::String& Namespace, const Sys::String& Name, const Sys::String& Alias) override {
    WriteAttributeString(Namespace, u"name", Name);
    if (Alias.IsEmpty()) return;
    WriteSeparator();
    WriteAttributeString(Namespace, u"alias", Alias);
  }
  void WriteAttributeString(const Sys::String& /*Namespace*/, const Sys::String& Name,
                            const Sys::String& Value) override {
    WriteKey(Name);
    FJsonWriter->WriteWideString(Value, false, true);
  }
  void WriteAttributeInteger(const Sys::String& /*Namespace*/, const Sys::String& Name, int32_t Value) override {
    WriteKey(Name);
    FJsonWriter->WriteInt32(Value);
  }
  void WriteAttributeBoolean(const Sys::String& /*Namespace*/, const Sys::String& Name, bool Value) override {
    WriteKey(Name);
    FJsonWriter->WriteBoolean(Value);
  }
  void WriteSeparator() override { FJsonWriter->WriteElementSeparator(); }

 protected:
  void CreateWriter() override {
    TDataSetSerializer::CreateWriter();
    FJsonWriter = new TJSONTextWriter(FStream);
    FJsonWriter->Clear();
  }
  void FreeWriter() override {
    FreeJsonWriter();
    TDataSetSerializer::FreeWriter();
  }
  void WriteDocumentBegin() override { FJsonWriter->WriteObjectBegin(0); }
  void WriteDocumentEnd() override { FJsonWriter->WriteObjectEnd(); }
  void WriteMetaData() override {
    // Comes before the option test because WriteData needs FFields and the aliases even when no
    // metadata is written.
    CollectFields();
    if (!FStoreFields) return;
    WriteKey(u"meta");
    FJsonWriter->WriteObjectBegin(0);
    WriteKey(u"fields");
    FJsonWriter->WriteArrayBegin(0);
    for (std::size_t i = 0; i < FFields.size(); ++i) {
      const TWrittenField& f = FFields[i];
      if (i > 0) FJsonWriter->WriteElementSeparator();
      FJsonWriter->WriteObjectBegin(0);
      FOwner->WriteFieldAttributes(f.Field, f.Desc, this, f.Alias);
      // WriteFieldType puts no separator before its first attribute, so the one between the two
      // groups is written here.
      FJsonWriter->WriteElementSeparator();
      FOwner->WriteFieldType(f.Field, f.Desc, this, f.Alias);
      FJsonWriter->WriteObjectEnd();
    }
    FJsonWriter->WriteArrayEnd();
    FJsonWriter->WriteObjectEnd();
  }
  void WriteData() override {
    FJsonWriter->WriteElementSeparator();
    WriteKey(u"data");
    FJsonWriter->WriteObjectBegin(0);
    WriteKey(u"rows");
    FJsonWriter->WriteArrayBegin(0);
    Sys::String value;
    bool firstRow = true;
    // Like values within a row, rows get their separator in front, except the first, since JSON
    // allows no comma after the last element.
    for (FDataSet->First(); !FDataSet->Eof(); FDataSet->Next()) {
      if (!firstRow) FJsonWriter->WriteElementSeparator();
      firstRow = false;
      if (FDataAsArray)
        FJsonWriter->WriteArrayBegin(0);
      else
        FJsonWriter->WriteObjectBegin(0);
      // Turns false with the first value written, not the first field visited. A row whose leading
      // null field is skipped thus does not begin with a comma.
      bool firstValue = true;
      for (const TWrittenField& f : FFields) {
        const bool isNull = f.Field->IsNull();
        // In an array the position is the only link between value and field, so a null keeps its
        // slot and joIncludeNulls makes no difference. In an object the member can simply be
        // missing.
        if (isNull && !FDataAsArray && !FIncludeNulls) continue;
        if (!firstValue) FJsonWriter->WriteElementSeparator();
        firstValue = false;
        if (!FDataAsArray) WriteKey(KeyOf(f.Field, f.Alias));
        bool quote = false;
        if (!isNull) FOwner->JsonFieldValueText(f.Field, f.Desc, value, quote);
        // The null test must come first: value is not refreshed for a null field and may still
        // hold the text of the field before it.
        if (isNull || (!quote && !IsJsonNumberOrLiteral(value)))
          FJsonWriter->WriteNull();
        else if (quote)
          FJsonWriter->WriteWideString(value, false, true);
        else
          FJsonWriter->WriteWideLiteral(value);
      }
      if (FDataAsArray)
        FJsonWriter->WriteArrayEnd();
      else
        FJsonWriter->WriteObjectEnd();
    }
    FJsonWriter->WriteArrayEnd();
    FJsonWriter->WriteObjectEnd();
  }

 private:
  // The key (a fixed name, a valid identifier or an alias: nothing to
  // escape) and ":".
  void WriteKey(const Sys::String& Name) {
    FJsonWriter->WriteWideString(Name, false, false);
    FJsonWriter->WriteValueSeparator();
  }
  // An unquoted text that is not a JSON number or literal (a float that is
  // NaN or infinite) is written as null.
  static bool IsJsonNumberOrLiteral(const Sys::String& Text) {
    if (Text == u"true" || Text == u"false") return true;
    const char16_t* p = Text.c_str();
    const int32_t n = Text.Length();
    int32_t i = 0;
    if (i < n && p[i] == u'-') ++i;
    // Rejects the empty text, a lone minus, "NAN" and "-INF". What follows is checked by character
    // only, not by grammar: "-1.5E-7" passes, but so would "2024-03-05", which is why
    // JsonFieldValueText marks dates for quoting.
    if (i >= n || p[i] < u'0' || p[i] > u'9') return false;
    for (; i < n; ++i)
      if (!((p[i] >= u'0' && p[i] <= u'9') || p[i] == u'.' || p[i] == u'E' || p[i] == u'e' || p[i] == u'+' ||
            p[i] == u'-'))
        return false;
    return true;
  }
  void FreeJsonWriter() {
    delete FJsonWriter;
    FJsonWriter = nullptr;
  }

  TJSONTextWriter* FJsonWriter = nullptr;
  bool FStoreFields = true;
  bool FDataAsArray = false;
  bool FIncludeNulls = false;
};

// --------------------------------------------------------------- service

void TDataSetService::WriteFieldAttributes(Data::TField* Field, TFieldDesc* FieldDesc, TDataSetSerializer* Serializer,
                                           const Sys::String& Alias) {
  // Must stay first, because it writes no separator in front of itself while each later attribute
  // does.
  Serializer->WriteFieldName(u"rs", FieldDesc->Name(), Alias);
  if (!FieldDesc->ActualName().IsEmpty()) {
    Serializer->WriteSeparator();
    Serializer->WriteAttributeString(u"rs", u"basecolumn", FieldDesc->ActualName());
  }
  if (!Serializer->ExtendedMetaData()) return;
  // A flag that is off is left out rather than written as false, so a missing flag has to be read
  // as "no".
  auto flag = [&](const char16_t* name, bool on) {
    if (!on) return;
    Serializer->WriteSeparator();
    Serializer->WriteAttributeBoolean(u"rs", name, true);
  };
  Serializer->WriteSeparator();
  Serializer->WriteAttributeInteger(u"rs", u"number", FieldDesc->FieldNo());
  // A read-only field gets neither nullable nor writeunknown, even when it is not required.
  flag(u"nullable", !Field->Required() && !Field->ReadOnly());
  flag(u"writeunknown", !Field->ReadOnly());
  flag(u"keycolumn", FieldDesc->IsKey());
  flag(u"autoincrement", FieldDesc->IsAutoIncrement());
}

void TDataSetService::WriteFieldType(Data::TField* Field, TFieldDesc* FieldDesc, TDataSetSerializer* Serializer,
                                     const Sys::String& /*Alias*/) {
  // Shared by the lambdas below through sep, so a case can write its attributes in any number and
  // order and separators still fall only between them.
  bool first = true;
  auto sep = [&] {
    if (!first) Serializer->WriteSeparator();
    first = false;
  };
  auto str = [&](const char16_t* ns, const char16_t* name, const char16_t* value) {
    sep();
    Serializer->WriteAttributeString(ns, name, value);
  };
  auto num = [&](const char16_t* ns, const char16_t* name, int32_t value) {
    sep();
    Serializer->WriteAttributeInteger(ns, name, value);
  };
  auto flag = [&](const char16_t* name, bool value) {
    sep();
    Serializer->WriteAttributeBoolean(u"rs", name, value);
  };
  auto longFlag = [&] {
    if (Field->IsBlob() && !FieldDesc->Fixed()) flag(u"long", true);
  };
  const int32_t len = FieldDesc->Length(), size = FieldDesc->Size(), scale = FieldDesc->Scale();
  // The precision is a constant for some integer types and the descriptor's length for the others,
  // as the calls below show.
  auto integer = [&](const char16_t* type, int32_t precision) {
    str(u"dt", u"type", type);
    num(u"dt", u"maxLength", size);
    num(u"rs", u"precision", precision);
  };
  auto dated = [&](const char16_t* type, const char16_t* dbtype) {
    // A null dbtype leaves that attribute out, as for plain dates and times.
    str(u"dt", u"type", type);
    if (dbtype) str(u"rs", u"dbtype", dbtype);
    num(u"dt", u"maxLength", size);
    num(u"rs", u"scale", scale);
    num(u"rs", u"precision", len);
  };
  const StoreDataType type = FieldDesc->DataType();
  switch (type) {
    case sdtUnknown:
    case sdtVariant: str(u"dt", u"type", u"string"); break;
    case sdtString:
    case sdtHeapString:
    case sdtWideString:
    case sdtHeapWideString:
    case sdtMemo:
    case sdtWideMemo: {
      const bool memo = type == sdtMemo || type == sdtWideMemo;
      str(u"dt", u"type", u"string");
      num(u"dt", u"maxLength", memo ? MaxLengthUnlimited : len);
      // Marks the narrow types; wide strings and wide memos carry no dbtype.
      if (type == sdtString || type == sdtHeapString || type == sdtMemo) str(u"rs", u"dbtype", u"str");
      longFlag();
      break;
    }
    case sdtShortInt: integer(u"i1", len); break;
    case sdtSmallInt: integer(u"i2", 5); break;
    case sdtInteger: integer(u"int", 10); break;
    case sdtInt64: integer(u"i8", 19); break;
    case sdtByte: integer(u"ui1", len); break;
    case sdtWord: integer(u"ui2", len); break;
    case sdtLongWord: integer(u"ui4", len); break;
    case sdtUInt64: integer(u"ui8", 19); break;
    case sdtSingle:
    case sdtFloat:
    case sdtExtended: {
      // A length of 15 with size 8 gives "float" with maxLength 8; a length of 7 with size 4 gives
      // "r4" with maxLength 4. Either value over its limit is enough for the wide form.
      const bool wide = len > 7 || size > 4;
      str(u"dt", u"type", wide ? u"float" : u"r4");
      num(u"dt", u"maxLength", wide ? size : 4);
      num(u"rs", u"precision", len);
      break;
    }
    case sdtCurrency:
    case sdtBCD:
      str(u"dt", u"type", u"number");
      str(u"rs", u"dbtype", u"currency");
      num(u"dt", u"maxLength", size);
      num(u"rs", u"precision", len);
      break;
    case sdtFMTBCD: dated(u"number", u"numeric"); break;
    case sdtDate: dated(u"date", nullptr); break;
    case sdtTime: dated(u"time", nullptr); break;
    case sdtDateTime: dated(u"datetime", u"variantdate"); break;
    case sdtSQLTimeStamp: dated(u"datetime", u"timestamp"); break;
    case sdtBoolean:
      str(u"dt", u"type", u"boolean");
      num(u"dt", u"maxLength", size);
      break;
    case sdtBytes:
    case sdtVarBytes:
    case sdtHeapVarBytes:
    case sdtBlob:
      str(u"dt", u"type", u"bin.hex");
      num(u"dt", u"maxLength", type == sdtBlob ? MaxLengthUnlimited : len);
      longFlag();
      break;
    case sdtGuid:
      str(u"dt", u"type", u"uuid");
      num(u"dt", u"maxLength", 16);
      break;
    // Reached by store types without a case, such as sdtObject or sdtTable, and ends the export
    // with an error. A JSON export without metadata does not call this method, so there such a
    // field goes to the default branch of FieldValueText.
    default: Data::DatabaseError(u"Data type is not supported", FDataSet->Name());
  }
  if (FieldDesc->Fixed() && type != sdtUnknown && type != sdtVariant) flag(u"fixedlength", true);
  if (Field->Required() && !Field->ReadOnly()) flag(u"maybenull", false);
}

void TDataSetService::FieldValueText(Data::TField* Field, TFieldDesc* FieldDesc, Sys::String& Text,
                                     bool& NeedsQuoting) {
  // NeedsQuoting tells the caller that the text may hold any character: XML then escapes it and
  // JSON writes it as a string. Text is emptied first because the serializers reuse one string for
  // all values.
  NeedsQuoting = false;
  Text = Sys::String();
  const int32_t len = FieldDesc->Length(), scale = FieldDesc->Scale();
  switch (FieldDesc->DataType()) {
    case sdtShortInt:
    case sdtSmallInt:
    case sdtInteger:
    case sdtInt64:
    case sdtByte:
    case sdtWord:
    case sdtLongWord:
    case sdtUInt64: Text = Field->AsString(); break;
    case sdtSingle:
    case sdtExtended: {
      const long double v = FieldDesc->DataType() == sdtSingle ? Field->AsSingle() : Field->AsExtended();
      // A length or a scale is enough to choose the general format with these limits. The sdtFloat
      // case differs: it looks at the scale alone and then uses the fixed format.
      Text = DotDecimal(len != 0 || scale != 0 ? Sys::FloatToStrF(v, Sys::TFloatFormat::ffGeneral, len, scale)
                                               : Sys::FloatToStr(v));
      break;
    }
    case sdtFloat:
      Text = DotDecimal(scale != 0 ? Sys::FloatToStrF(Field->AsFloat(), Sys::TFloatFormat::ffFixed, len, scale)
                                   : Sys::FloatToStr(Field->AsFloat()));
      break;
    case sdtCurrency:
    case sdtBCD:
    case sdtFMTBCD: Text = DotDecimal(Field->AsString()); break;
    case sdtDate: Text = DateText(Field->AsDateTime()); break;
    case sdtTime: Text = TimeText(Field->AsDateTime()); break;
    case sdtDateTime:
    // Joins both parts with "T", as in "2024-03-05T14:07:09".
    case sdtSQLTimeStamp: Text = DateText(Field->AsDateTime()) + u"T" + TimeText(Field->AsDateTime()); break;
    case sdtBoolean: Text = Field->AsBoolean() ? u"True" : u"False"; break;
    case sdtBytes:
    case sdtVarBytes:
    case sdtHeapVarBytes: {
      const Sys::TBytes bytes = Field->AsBytes();
      std::u16string hex;
      AppendHex(hex, bytes.Data(), bytes.size());
      Text = Sys::String(hex.c_str(), static_cast<int32_t>(hex.size()));
      break;
    }
    case sdtBlob: {
      // Reads the whole blob into memory and turns each byte into two characters. No blob or one
      // of size zero gives an empty text, without a call to Read.
      TBlob* blob = FDataSet->GetBlob(Field);
      std::u16string hex;
      if (blob) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(blob->GetSize()));
        if (!bytes.empty()) blob->Read(0, static_cast<int32_t>(bytes.size()), bytes.data());
        AppendHex(hex, bytes.data(), bytes.size());
      }
      Text = Sys::String(hex.c_str(), static_cast<int32_t>(hex.size()));
      break;
    }
    default:
      // Takes strings, memos, GUIDs, variants and whatever else has no case above. Wide memo and
      // wide string fields are read through wide accessors; the others use AsString.
      NeedsQuoting = true;
      if (Field->InheritsFrom(Data::TWideMemoField::StaticClass()))
        Text = Field->AsWideString().ToString();
      else if (Field->InheritsFrom(Data::TWideStringField::StaticClass()))
        Text = Sys::VarToStr(Field->AsVariant());
      else
        Text = Field->AsString();
  }
}

// XML encloses all values in quotes, so FieldValueText leaves dates and hex digits unmarked; JSON
// has to turn them into strings. Unquoted, "0A1F" would fail the number check and become null, and
// "1234" would read as a number.
void TDataSetService::JsonFieldValueText(Data::TField* Field, TFieldDesc* FieldDesc, Sys::String& Text,
                                         bool& NeedsQuoting) {
  FieldValueText(Field, FieldDesc, Text, NeedsQuoting);
  switch (FieldDesc->DataType()) {
    case sdtDate:
    case sdtTime:
    case sdtDateTime:
    case sdtSQLTimeStamp:
    case sdtBytes:
    case sdtVarBytes:
    case sdtHeapVarBytes:
    case sdtBlob: NeedsQuoting = true; break;
    // FieldValueText gives "True" or "False", but the JSON literals are lowercase and
    // IsJsonNumberOrLiteral accepts no other spelling.
    case sdtBoolean: Text = Sys::LowerCase(Text); break;
    default: break;
  }
}

void TDataSetService::SaveToJSON(Sys::TStream* Destination, TJsonOptions Options) {
  TJsonDataSetSerializer serializer(this, FDataSet, Destination);
  // The option is worded the other way round: joDataOnly turns the field list off.
  serializer.SetStoreFields(!Options.Contains(TJsonOption::joDataOnly));
  serializer.SetDataAsArray(Options.Contains(TJsonOption::joDataAsArray));
  serializer.SetIncludeNulls(Options.Contains(TJsonOption::joIncludeNulls));
  serializer.Write();
}

void TDataSetService::SaveToXML(Sys::TStream* Destination, TXmlIndentFormat IndentFormat) {
  TXmlDataSetSerializer serializer(this, FDataSet, Destination);
  // Has to be set before Write, since CreateWriter and WriteData read it.
  serializer.SetIndentFormat(IndentFormat);
  serializer.Write();
}

}  // namespace Ferrin
