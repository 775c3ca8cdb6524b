// The serializers of the data set's XML and JSON exports: the template
// (TDataSetSerializer) keeps the data set's state and the writer's lifetime
// around one export and walks the fields and records; the XML descendant
// writes the persisted-recordset layout, the JSON descendant the metadata
// and rows. The service (TDataSetService) supplies each field's metadata and
// value text; a descendant data set's service or serializer changes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Data.DB.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Streams.h"

namespace Ferrin {

class StreamWriter;
class XmlTextWriter;
class TJSONTextWriter;

class TDataSetSerializer : public Sys::TObject {
  SYS_CLASS(TDataSetSerializer, Sys::TObject)
 public:
  TDataSetSerializer(TDataSetService* AOwner, TFRMemDataSet* ADataSet, Sys::TStream* AStream)
      : FOwner(AOwner), FStream(AStream), FDataSet(ADataSet) {}
  ~TDataSetSerializer() override;

  // The template: SaveDataSetState, CreateWriter, the document (begin,
  // header, metadata, data, end), FreeWriter, RestoreDataSetState. The writer
  // is freed once made and the state restored once saved, also when a step
  // fails; the error then passes on.
  void Write();

  // Write the metadata section (only the JSON export leaves it out).
  bool StoreFields() const noexcept { return FStoreFields; }
  void SetStoreFields(bool Value) noexcept { FStoreFields = Value; }

  // True when the field attributes carry number, nullable, writeunknown,
  // keycolumn and autoincrement.
  virtual bool ExtendedMetaData() { return true; }
  virtual void WriteFieldName(const Sys::String& Namespace, const Sys::String& Name, const Sys::String& Alias) = 0;
  virtual void WriteAttributeString(const Sys::String& Namespace, const Sys::String& Name,
                                    const Sys::String& Value) = 0;
  virtual void WriteAttributeInteger(const Sys::String& Namespace, const Sys::String& Name, int32_t Value) = 0;
  virtual void WriteAttributeBoolean(const Sys::String& Namespace, const Sys::String& Name, bool Value) = 0;
  virtual void WriteSeparator() {}

 protected:
  // One written field: its descriptor, its alias (empty when its name is a
  // valid identifier), and whether its value lies in the store's record (a
  // data field), where its null state is read without the field object.
  struct TWrittenField {
    Data::TField* Field;
    TFieldDesc* Desc;
    Sys::String Alias;
    bool Stored;
  };

  virtual void CreateWriter();
  virtual void FreeWriter();
  // Remembers Active, disables the controls, opens and takes a bookmark; a
  // failed open closes again and enables the controls before the error
  // passes on.
  virtual void SaveDataSetState();
  virtual void RestoreDataSetState();
  virtual void WriteDocumentBegin() {}
  virtual void WriteDocumentEnd() {}
  virtual void WriteHeader() {}
  virtual void WriteMetaData() = 0;
  virtual void WriteData() = 0;

  // The fields written, in field order (no calculated or lookup field, none
  // without a descriptor), with their aliases: "c" + n for a name that is
  // not an identifier or that starts with "xml", skipping the numbers whose
  // text is some field's name.
  void CollectFields();
  // The name of a value in a row: the field's own or its alias.
  static const Sys::String& KeyOf(const TWrittenField& Field) {
    return Field.Alias.IsEmpty() ? Field.Field->FieldName() : Field.Alias;
  }

  // Is the field's value in the current record (RecBuf, the data set's
  // active buffer) null?
  bool IsNullValue(const TWrittenField& Field, void* RecBuf);

  // The rows are built in the stream's bytes and handed to the stream
  // whenever a record ends with about 64 KB pending (RowTextEnd) and at the
  // end (FlushRows).
  void RowText(std::string_view Text) {
    std::memcpy(RowRoom(Text.size()), Text.data(), Text.size());
    FRowLen += Text.size();
  }
  // Room for Count bytes at the end of the row text; RowCommit then ends
  // the text where the bytes written there end.
  char* RowRoom(std::size_t Count) {
    if (FRowLen + Count > FRows.size()) GrowRows(Count);
    return FRows.data() + FRowLen;
  }
  void RowCommit(const char* End) { FRowLen = static_cast<std::size_t>(End - FRows.data()); }
  void RowTextEnd() {
    if (FRowLen >= RowFlushBytes) FlushRows();
  }
  // What comes before each written field's value in a row, in the
  // stream's bytes: Before, the name or alias (through Encode, which puts
  // it into the row text), After.
  template <class Encode>
  std::vector<std::string> RowKeys(std::string_view Before, std::string_view After, Encode&& EncodeKey) {
    std::vector<std::string> keys;
    for (const TWrittenField& f : FFields) {
      RowText(Before);
      EncodeKey(KeyOf(f));
      RowText(After);
      keys.emplace_back(FRows.data(), FRowLen);
      FRowLen = 0;
    }
    return keys;
  }
  void FlushRows();

  TDataSetService* FOwner;
  std::vector<Sys::String> FFieldAliases;  // the names that needed an alias, in order
  std::vector<TWrittenField> FFields;
  Data::TBookmark FBookmark;
  bool FStoreFields = true;
  Sys::TStream* FStream;
  TFRMemDataSet* FDataSet;
  bool FOldActive = false;
  std::vector<char> FRows;
  std::size_t FRowLen = 0;
  Sys::String FValue;  // the value text, reused from value to value

 private:
  static constexpr std::size_t RowFlushBytes = 64 * 1024;
  void GrowRows(std::size_t Count);
};

class TXmlDataSetSerializer : public TDataSetSerializer {
  SYS_CLASS(TXmlDataSetSerializer, TDataSetSerializer)
 public:
  using TDataSetSerializer::TDataSetSerializer;
  ~TXmlDataSetSerializer() override;

  TXmlIndentFormat IndentFormat() const noexcept { return FIndentFormat; }
  void SetIndentFormat(TXmlIndentFormat Value) noexcept { FIndentFormat = Value; }

  void WriteFieldName(const Sys::String& Namespace, const Sys::String& Name, const Sys::String& Alias) override;
  void WriteAttributeString(const Sys::String& Namespace, const Sys::String& Name, const Sys::String& Value) override;
  void WriteAttributeInteger(const Sys::String& Namespace, const Sys::String& Name, int32_t Value) override;
  void WriteAttributeBoolean(const Sys::String& Namespace, const Sys::String& Name, bool Value) override;

 protected:
  // A UTF-8 stream writer without byte-order mark and an XML writer with
  // apostrophes over it; two blanks, one tab or no indentation a level.
  void CreateWriter() override;
  void FreeWriter() override;
  void WriteDocumentBegin() override;
  void WriteDocumentEnd() override;
  void WriteHeader() override;
  void WriteMetaData() override;
  // The rows section: "\r" line breaks, one z:row per record with an
  // attribute per value that is not null. Quoted values escape the five
  // markup characters and write line breaks and tabs as references; a
  // character XML cannot carry fails the export (XmlException).
  void WriteData() override;

  StreamWriter* FDestWriter = nullptr;
  XmlTextWriter* FXMLWriter = nullptr;
  TXmlIndentFormat FIndentFormat = TXmlIndentFormat::ifSpace;

 private:
  void FreeXmlWriter();
  // Text as UTF-8 into the row text, escaped when Escape; a character XML
  // cannot carry raises XmlException.
  void RowValue(const Sys::String& Text, bool Escape);
};

class TJsonDataSetSerializer : public TDataSetSerializer {
  SYS_CLASS(TJsonDataSetSerializer, TDataSetSerializer)
 public:
  using TDataSetSerializer::TDataSetSerializer;
  ~TJsonDataSetSerializer() override;

  bool DataAsArray() const noexcept { return FDataAsArray; }
  void SetDataAsArray(bool Value) noexcept { FDataAsArray = Value; }
  bool IncludeNulls() const noexcept { return FIncludeNulls; }
  void SetIncludeNulls(bool Value) noexcept { FIncludeNulls = Value; }

  bool ExtendedMetaData() override { return false; }
  void WriteFieldName(const Sys::String& Namespace, const Sys::String& Name, const Sys::String& Alias) override;
  void WriteAttributeString(const Sys::String& Namespace, const Sys::String& Name, const Sys::String& Value) override;
  void WriteAttributeInteger(const Sys::String& Namespace, const Sys::String& Name, int32_t Value) override;
  void WriteAttributeBoolean(const Sys::String& Namespace, const Sys::String& Name, bool Value) override;
  void WriteSeparator() override;

 protected:
  // A JSON text writer over the stream; the stream is emptied.
  void CreateWriter() override;
  void FreeWriter() override;
  void WriteDocumentBegin() override;
  void WriteDocumentEnd() override;
  void WriteMetaData() override;
  // "data" with its "rows": objects keyed by name or alias, or arrays; a
  // null (and, unquoted, any text that is not a JSON number or literal, as a
  // NaN or infinite float) is null.
  void WriteData() override;

  TJSONTextWriter* FJsonWriter = nullptr;
  bool FDataAsArray = false;
  bool FIncludeNulls = false;

 private:
  void FreeJsonWriter();
  // A fixed name, an identifier or an alias (nothing to escape) and ":".
  void WriteKey(const Sys::String& Name);
  // Text as UTF-8 into the row text, escaped as the JSON writer escapes a
  // string when Escape.
  void RowJson(const Sys::String& Text, bool Escape);
};

}  // namespace Ferrin
