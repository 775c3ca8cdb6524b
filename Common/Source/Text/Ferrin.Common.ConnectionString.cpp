// The connection-string builder: parsing "Name=Value;..." into calls of the
// owner's property setter by key priority, composing the text back from the
// owner's values, quoting, and the value conversions of the key kinds.
#include "Ferrin.Common.ConnectionString.h"

#include <memory>

#include "Ferrin.Common.Types.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::ConnStr {

namespace Msg = ConnectionStringMsg;

// Token codes of the default symbol table.
constexpr int32_t TokenSemicolon = 17;
constexpr int32_t TokenEquals = 19;

// ReadParams and WriteParams both walk this array, so its order decides which keys are applied and
// written first, and a priority left out of it would be neither read nor written.
constexpr TConnectionStringParamPriotity PrioritiesDown[] = {
    TConnectionStringParamPriotity::ppHighest, TConnectionStringParamPriotity::ppHigh,
    TConnectionStringParamPriotity::ppNormal, TConnectionStringParamPriotity::ppLow,
    TConnectionStringParamPriotity::ppLowest};

// Keeps a list owned while Parse or its caller can still throw; the list has to go through
// Sys::Free rather than the default delete of unique_ptr.
struct TListDeleter {
  void operator()(TStrValueStringList* List) const noexcept { Sys::Free(List); }
};
using TOwnedPairs = std::unique_ptr<TStrValueStringList, TListDeleter>;

struct TParserDeleter {
  void operator()(TConnectionStringParser* Parser) const noexcept { Sys::Free(Parser); }
};

// Whether a value must be quoted to be read back as it is: a quote, a
// separator, a comment opener or a control character anywhere, or a blank
// (anything the trimming of names and values drops) at either end.
bool NeedsQuotes(const Sys::String& Value) {
  const int n = Value.Length();
  // An empty value stays bare: it is written as "Name=", which Parse reads back as an empty value.
  if (n == 0) return false;
  if (Value[0] <= u' ' || Value[n - 1] <= u' ') return true;
  const std::u16string_view special = TConnectionStringBuilder::GetQuoteChars();
  for (int i = 0; i < n; ++i) {
    const char16_t c = Value[i];
    if (c < u' ' || special.find(c) != std::u16string_view::npos) return true;
    if (c == u'/' && i + 1 < n && Value[i + 1] == u'*') return true;
  }
  return false;
}

}  // namespace Detail::ConnStr

namespace CS = Detail::ConnStr;

// ------------------------------------------------------- TConnectionStringParam

TConnectionStringParam::TConnectionStringParam(TConnectionStringParamPriotity APriority, const Sys::String& AName,
                                               std::span<const Sys::String> ASupportedNames, int32_t ACode,
                                               uint16_t ADataType, const Sys::Variant& ADefaultValue,
                                               const Sys::Variant& ASkipValues,
                                               const TConnectionStringEnumInfo* ATypeInfo,
                                               const Sys::String& AEnumPrefix)
    : FPriority(APriority),
      FName(AName),
      FNameUpper(Sys::UpperCase(AName)),
      FSupportedNames(ASupportedNames.begin(), ASupportedNames.end()),
      FCode(ACode),
      FDataType(ADataType),
      FDefaultValue(ADefaultValue),
      FSkipValues(ASkipValues),
      FTypeInfo(ATypeInfo),
      FEnumPrefix(AEnumPrefix) {
  // The names are upper-cased once here so that CheckName can match with plain equality on each
  // lookup.
  FSupportedNamesUpper.reserve(FSupportedNames.size());
  for (const Sys::String& name : FSupportedNames) FSupportedNamesUpper.push_back(Sys::UpperCase(name));
}

// NameUpper must already be upper-case, as ReadParams and FindParamByName make it; a mixed-case
// name would miss its key.
bool TConnectionStringParam::CheckName(const Sys::String& NameUpper) const {
  if (NameUpper == FNameUpper) return true;
  for (const Sys::String& name : FSupportedNamesUpper)
    if (NameUpper == name) return true;
  return false;
}

Sys::String TConnectionStringParam::GetAsString(const Sys::Variant& Value) const {
  if (Sys::VarIsEmpty(Value)) throw Sys::Exception(CS::Msg::SValueEmpty);
  if (Sys::VarIsNull(Value)) throw Sys::Exception(CS::Msg::SValueNull);
  if (Sys::VarIsType(Value, Sys::varUnknown)) throw Sys::Exception(CS::Msg::SValueUnknown);
  // A string is passed through whatever the key's data type, so a getter may supply ready text for
  // an integer or enumeration key, and that text is not checked.
  if (Sys::VarIsStr(Value)) return Value.AsString();
  switch (FDataType) {
    case ConnectionParamInteger:
      if (!Sys::VarIsOrdinal(Value)) throw Sys::Exception(CS::Msg::SNotOrdinal);
      return Sys::IntToStr(Value.AsInt64());
    case ConnectionParamBoolean:
      if (!Sys::VarIsType(Value, Sys::varBoolean)) throw Sys::Exception(CS::Msg::SNotBoolean);
      return Value.AsBoolean() ? u"True" : u"False";
    case ConnectionParamString:
      return Sys::VarToStr(Value);
    case ConnectionParamEnumeration: {
      if (!Sys::VarIsOrdinal(Value) || !FTypeInfo) throw Sys::Exception(CS::Msg::SNotEnumeration);
      const int64_t ordinal = Value.AsInt64();
      // The ordinal is checked against the name table before it is used as an index, so a value
      // outside the enumeration raises instead of reading beyond the table.
      if (ordinal < 0 || ordinal >= static_cast<int64_t>(FTypeInfo->Names.size()))
        throw Sys::Exception(CS::Msg::SNotEnumeration);
      Sys::String name = FTypeInfo->Names[static_cast<std::size_t>(ordinal)];
      // The prefix is cut off for the text: with prefix "pp" the name "ppHigh" is written as
      // "High". Copy counts from 1, hence the length plus 1. GetAsVariant puts the prefix back
      // when it searches.
      if (!FEnumPrefix.IsEmpty() && Sys::Copy(name, 1, FEnumPrefix.Length()) == FEnumPrefix)
        name = Sys::Copy(name, FEnumPrefix.Length() + 1, name.Length());
      return name;
    }
    default:
      throw Sys::Exception(CS::Msg::SUnknownParamType);
  }
}

Sys::Variant TConnectionStringParam::GetAsVariant(const Sys::String& Value) const {
  switch (FDataType) {
    case ConnectionParamInteger:
      return Sys::Variant(Sys::StrToInt(Value));
    case ConnectionParamBoolean:
      return Sys::Variant(Sys::StrToBool(Value));
    case ConnectionParamString:
      return Sys::Variant(Value);
    case ConnectionParamEnumeration: {
      if (FTypeInfo) {
        const auto& names = FTypeInfo->Names;
        // All names are tried against the text as given before any is tried with the prefix, so a
        // full name wins. With prefix "pp", "high" fails the first pass and finds "ppHigh" in the
        // second, since case is ignored.
        for (const Sys::String& wanted : {Value, FEnumPrefix + Value})
          for (std::size_t i = 0; i < names.size(); ++i)
            if (Sys::SameText(names[i], wanted)) return Sys::Variant(static_cast<int32_t>(i));
      }
      // A text that matches no name, or a key without type information, yields the default value
      // rather than an error.
      return FDefaultValue;
    }
    default:
      throw Sys::Exception(CS::Msg::SUnknownParamType);
  }
}

// ------------------------------------------------------ TConnectionStringParser

void TConnectionStringParser::InitDefaults() {
  // The inherited defaults are set first so that the settings below override them.
  inherited::InitDefaults();
  // Blanks must arrive as tokens because Parse joins the lexems again: without them "Data Source"
  // would become "DataSource".
  FOmitBlank = false;
  FOmitComment = false;
  FOmitInlineComment = true;
  // Parse passes the joined lexems to UnQuoteValue, which needs the surrounding quotes still in
  // place to recognise a quoted value.
  FQuotedString = true;
  FUppered = false;
  FOmitKeywords = true;
}

// This has to agree with IsQuoted and QuoteValue, which also work with the double quote alone.
bool TConnectionStringParser::IsQuoteChar(char16_t C) { return C == u'"'; }

// ------------------------------------------------------ TConnectionStringBuilder

TConnectionStringBuilder::TConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod,
                                                   TSetConnectionStringParamMethod SetPropMethod)
    : FParamList(nullptr), FGetPropMethod(std::move(GetPropMethod)), FSetPropMethod(std::move(SetPropMethod)) {
  // The fields are tested, not the parameters, which have been moved from by now. The list is
  // created afterwards because the destructor does not run for a constructor that throws, so it
  // would be lost.
  SYS_ASSERT_UNIT("KSConnectionString", FGetPropMethod && FSetPropMethod, u"");
  FParamList = new TKSObjectList;
}

TConnectionStringBuilder::TConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod,
                                                   TSetConnectionStringParamMethod SetPropMethod,
                                                   TCheckConnectionStringParamDefValueMethod CheckPropDefValueMethod)
    : TConnectionStringBuilder(std::move(GetPropMethod), std::move(SetPropMethod)) {
  FCheckPropDefValueMethod = std::move(CheckPropDefValueMethod);
}

TConnectionStringBuilder::~TConnectionStringBuilder() {
  FreeExtStringBuilder();
  Sys::Free(FParamList);
}

// The keys are registered once the object is complete, since a virtual call made inside a base
// constructor does not reach a derived class's override.
void TConnectionStringBuilder::AfterConstruction() {
  inherited::AfterConstruction();
  InitParams();
}

TConnectionStringParam* TConnectionStringBuilder::Params(int Index) const {
  // The casts retrace the way AddParam stores a key, as a TObject pointer; going straight to the
  // derived type could give a wrong address if the base does not lie at its start.
  return static_cast<TConnectionStringParam*>(static_cast<Sys::TObject*>(FParamList->Get(Index)));
}

int TConnectionStringBuilder::ParamCount() const { return FParamList->Count(); }

TConnectionStringParam* TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity Priority,
                                                           const Sys::String& Name,
                                                           std::initializer_list<Sys::String> SupportedNames,
                                                           int32_t Code, uint16_t DataType,
                                                           const Sys::Variant& DefaultValue,
                                                           const TConnectionStringEnumInfo* TypeInfo,
                                                           const Sys::String& EnumPrefix) {
  auto* param = new TConnectionStringParam(Priority, Name, std::span(SupportedNames.begin(), SupportedNames.size()),
                                           Code, DataType, DefaultValue, Sys::Null(), TypeInfo, EnumPrefix);
  // A code identifies one key. Adding a code again replaces the earlier key at the same index, so
  // its place in the composed text is kept, but a pointer to the earlier key is no longer valid.
  for (int i = 0; i < ParamCount(); ++i) {
    if (Params(i)->Code() == Code) {
      FParamList->Put(i, static_cast<Sys::TObject*>(param));  // frees the key it replaces
      return param;
    }
  }
  FParamList->Add(static_cast<Sys::TObject*>(param));
  return param;
}

// The caller must free the returned list. The keys in it still belong to the two builders, so it
// is usable only while they and their keys live.
Sys::TList* TConnectionStringBuilder::GetFullParamList() const {
  auto* list = new Sys::TList;
  for (int i = 0; i < ParamCount(); ++i) list->Add(static_cast<Sys::TObject*>(Params(i)));
  if (FExtStringBuilder)
    for (int i = 0; i < FExtStringBuilder->ParamCount(); ++i)
      list->Add(static_cast<Sys::TObject*>(FExtStringBuilder->Params(i)));
  return list;
}

// The builder's own keys are searched first, so they hide a key of the extension that has the same
// code.
TConnectionStringParam* TConnectionStringBuilder::FindParamByCode(int32_t Code) const {
  for (int i = 0; i < ParamCount(); ++i)
    if (Params(i)->Code() == Code) return Params(i);
  return FExtStringBuilder ? FExtStringBuilder->FindParamByCode(Code) : nullptr;
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByName(const Sys::String& Name) const {
  const Sys::String upper = Sys::UpperCase(Name);
  for (int i = 0; i < ParamCount(); ++i)
    if (Params(i)->CheckName(upper)) return Params(i);
  return FExtStringBuilder ? FExtStringBuilder->FindParamByName(Name) : nullptr;
}

// Looks only at this builder's own keys of one priority; a null result tells ReadParams to leave
// the pair for a later pass, for the extension or for the unknown-key hooks.
TConnectionStringParam* TConnectionStringBuilder::FindParam(TConnectionStringParamPriotity Priority,
                                                            const Sys::String& NameUpper) const {
  for (int i = 0; i < ParamCount(); ++i) {
    TConnectionStringParam* param = Params(i);
    if (param->Priority() == Priority && param->CheckName(NameUpper)) return param;
  }
  return nullptr;
}

// ---- virtual operations ----

bool TConnectionStringBuilder::IsParamExcluded(int32_t) { return false; }

Sys::Variant TConnectionStringBuilder::GetParamValue(TConnectionStringParam* Param) {
  return FGetPropMethod(Param->Code());
}

void TConnectionStringBuilder::SetParamValue(TConnectionStringParam* Param, const Sys::Variant& Value) {
  FSetPropMethod(Param->Code(), Value);
}

Sys::String TConnectionStringBuilder::ParamValueToString(TConnectionStringParam* Param, const Sys::Variant& Value) {
  Sys::String text = Param->GetAsString(Value);
  // WriteParam passes both the value and the default through here and compares the results, so a
  // default is recognised only if the encryption method gives equal output for equal input.
  if (FEncryptMethod) text = FEncryptMethod(Param->Code(), text);
  return text;
}

Sys::Variant TConnectionStringBuilder::StringToParamValue(TConnectionStringParam* Param, const Sys::String& Value) {
  // Decryption comes before conversion, the reverse of ParamValueToString, because the encrypted
  // form need not be a valid number or name.
  return Param->GetAsVariant(FDecryptMethod ? FDecryptMethod(Param->Code(), Value) : Value);
}

void TConnectionStringBuilder::ParamParsed(const Sys::String&, const Sys::String&, bool) {}

Sys::Variant TConnectionStringBuilder::GetParamDefValue(TConnectionStringParam* Param) {
  // The check method may change this local copy, while the key's stored default stays as
  // registered. A null result means that the key has no default: ResetParams then leaves the
  // property alone and WriteParam skips its default test.
  Sys::Variant value = Param->DefaultValue();
  if (FCheckPropDefValueMethod) FCheckPropDefValueMethod(Param->Code(), value);
  return value;
}

bool TConnectionStringBuilder::IsQuoted(const Sys::String& Value) {
  const int n = Value.Length();
  // The length test keeps a single quote character from counting as both the opening and the
  // closing one.
  return n > 1 && Value[0] == u'"' && Value[n - 1] == u'"';
}

// The old extension is freed before the new class is recorded, and a null class just removes it.
// The new one receives the same accessors and hooks, so its keys reach the same owner and are
// converted in the same way.
void TConnectionStringBuilder::SetExtStringBuilderClass(TConnectionStringBuilderClass Value) {
  FreeExtStringBuilder();
  FExtStringBuilderClass = Value;
  if (!Value) return;
  FExtStringBuilder = Value->Create(FGetPropMethod, FSetPropMethod);
  FExtStringBuilder->FCheckPropDefValueMethod = FCheckPropDefValueMethod;
  FExtStringBuilder->FDecryptMethod = FDecryptMethod;
  FExtStringBuilder->FEncryptMethod = FEncryptMethod;
}

void TConnectionStringBuilder::FreeExtStringBuilder() { Sys::FreeAndNil(FExtStringBuilder); }

// ---- parsing ----

TStrValueStringList* TConnectionStringBuilder::Parse(const Sys::String& Value, bool AllowDuplicate) {
  // The smart pointer frees the partly filled list when the lexer, a hook or one of the checks
  // below throws.
  CS::TOwnedPairs list(new TStrValueStringList);
  // The lexer sees the text whole: blanks at its ends become blank tokens
  // that the trimming of names and values drops, and any other control
  // character outside quotes, at the ends too, is refused as the unknown
  // symbol it is instead of vanishing from the value.
  std::unique_ptr<TConnectionStringParser, CS::TParserDeleter> parser(Sys::Make<TConnectionStringParser>(Value));
  Sys::String lexem;
  int32_t code = -1;
  // Each turn reads one pair, and code keeps the token that ended it, so a value closed by the end
  // of the text also ends the loop. "Data Source=a=b; Port=1" gives "Data Source" with "a=b", then
  // "Port" with "1".
  while (code != LexemEnd) {
    Sys::String name;
    code = parser->GetNext(lexem);
    while (code != LexemEnd && code != CS::TokenSemicolon && code != CS::TokenEquals) {
      name += lexem;
      code = parser->GetNext(lexem);
    }
    name = Sys::Trim(name);
    // "=x" is refused here, whereas an empty piece without an equals sign, as in ";;" or after a
    // final semicolon, is skipped further down.
    if (code == CS::TokenEquals && name.IsEmpty()) throw EConnectionStringError(CS::Msg::SParamNameMissing);
    Sys::String value;
    if (code == CS::TokenEquals) {
      code = parser->GetNext(lexem);
      // Only a semicolon or the end closes a value, so further equals signs belong to it.
      while (code != LexemEnd && code != CS::TokenSemicolon) {
        value += lexem;
        code = parser->GetNext(lexem);
      }
    }
    if (name.IsEmpty()) continue;
    bool wasQuoted = false;
    // Trimming comes before unquoting, so blanks outside the quotes go and those inside stay. A
    // name without an equals sign reaches this point with an empty value and is listed too.
    value = UnQuoteValue(Sys::Trim(value), wasQuoted);
    ParamParsed(name, value, wasQuoted);
    // The names are compared as they were typed, not by the key they stand for, so two synonyms of
    // one key are not caught here. ParamParsed has already seen the pair by now.
    if (!AllowDuplicate && list->IndexOf(name) >= 0)
      throw EConnectionStringError(Sys::Format(CS::Msg::SParamDuplicated, name));
    list->Add(name, value);
  }
  // Ownership of the list passes to the caller.
  return list.release();
}

// Errors from decryption, conversion or the owner's setter are wrapped so that the message names
// the key; connection-string errors pass unchanged and are not wrapped twice. The value in the
// message is the text before decryption.
void TConnectionStringBuilder::ReadParam(TConnectionStringParam* Param, const Sys::String& Value) {
  try {
    SetParamValue(Param, StringToParamValue(Param, Value));
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const Sys::Exception& e) {
    throw EConnectionStringError(Sys::Format(CS::Msg::SInvalidParamValue, Param->Name(), Value) + u"\r\n" +
                                 e.Message());
  }
}

void TConnectionStringBuilder::ReadParams(TStrValueStringList* ParamStrList) {
  // Passing over the list once per priority applies a high key before a low one wherever they
  // stand in the text, which matters when setting one property affects another.
  for (TConnectionStringParamPriotity priority : CS::PrioritiesDown) {
    int i = 0;
    while (i < ParamStrList->Count()) {
      TConnectionStringParam* param = FindParam(priority, Sys::UpperCase(ParamStrList->Keys(i)));
      if (!param) {
        ++i;
        continue;
      }
      // The value is copied before its pair is deleted. The index then stays put, because the next
      // pair has moved into this place.
      const Sys::String value = ParamStrList->Values(i);
      ParamStrList->Delete(i);
      // An excluded key is removed without being applied, so it is ignored rather than reported as
      // unknown.
      if (!IsParamExcluded(param->Code())) ReadParam(param, value);
    }
  }
}

bool TConnectionStringBuilder::ReadUnknownParam(const Sys::String&, const Sys::String&) { return false; }

void TConnectionStringBuilder::ReadUnknownParams(TStrValueStringList* ParamStrList) {
  int i = 0;
  while (i < ParamStrList->Count()) {
    // An override that returns true takes the pair over and it is deleted; what is refused stays
    // in the list for ParseConnectionString to report.
    if (ReadUnknownParam(ParamStrList->Keys(i), ParamStrList->Values(i)))
      ParamStrList->Delete(i);
    else
      ++i;
  }
}

// Each step removes the pairs it handles, so the extension sees only what this builder's keys
// left, and the unknown-key hooks only what both left. The final error names just the first
// leftover and comes after the known keys were applied; only SetConnectionString restores the old
// values.
void TConnectionStringBuilder::ParseConnectionString(const Sys::String& Value) {
  CS::TOwnedPairs list(Parse(Value, false));
  ReadParams(list.get());
  if (FExtStringBuilder) FExtStringBuilder->ReadParams(list.get());
  ReadUnknownParams(list.get());
  if (FExtStringBuilder) FExtStringBuilder->ReadUnknownParams(list.get());
  if (list->Count() > 0) throw EConnectionStringError(Sys::Format(CS::Msg::SParamNameUnknown, list->Keys(0)));
}

void TConnectionStringBuilder::ResetParams() {
  for (int i = 0; i < ParamCount(); ++i) {
    TConnectionStringParam* param = Params(i);
    if (IsParamExcluded(param->Code())) continue;
    const Sys::Variant def = GetParamDefValue(param);
    // A key without a default keeps its current value.
    if (!Sys::VarIsNull(def)) SetParamValue(param, def);
  }
}

void TConnectionStringBuilder::SetConnectionString(const Sys::String& Value) {
  // The current text is composed before anything is reset, as it is both the value to compare with
  // and the one to restore. Because it is composed, a text that differs only in key order or
  // synonyms still counts as a change.
  const Sys::String previous = ConnectionString();
  if (Value == previous) return;
  auto apply = [this](const Sys::String& Text) {
    // Resetting first returns keys missing from the new text to their defaults. The extension goes
    // first, so this builder's defaults prevail where both set the same property.
    if (FExtStringBuilder) FExtStringBuilder->ResetParams();
    ResetParams();
    ParseConnectionString(Text);
  };
  try {
    apply(Value);
  } catch (...) {
    try {
      apply(previous);
    } catch (...) {
      // The first error is the one the caller needs to see.
    }
    // The inner handler has finished by now, so this rethrows the error from applying Value, not
    // one from the restore.
    throw;
  }
}

// ---- composing ----

void TConnectionStringBuilder::AppendPair(Sys::String& ConnectionString, const Sys::String& Text) {
  // An empty text adds no separator either, so no ";;" arises; "A=1" followed by "B=2" gives
  // "A=1;B=2".
  if (Text.IsEmpty()) return;
  if (!ConnectionString.IsEmpty()) ConnectionString += u";";
  ConnectionString += Text;
}

void TConnectionStringBuilder::WriteParam(Sys::String& ConnectionString, TConnectionStringParam* Param) {
  try {
    const Sys::Variant value = GetParamValue(Param);
    if (Sys::VarIsNull(value)) return;
    // For a key that is not a string, an empty text means unset and is left out. A string key goes
    // on, so an empty value that differs from its default is written as "Name=".
    if (Param->DataType() != ConnectionParamString && Sys::VarIsStr(value) && value.AsString().IsEmpty()) return;
    const Sys::String text = ParamValueToString(Param, value);
    const Sys::Variant def = GetParamDefValue(Param);
    if (!Sys::VarIsNull(def)) {
      // Value and default are compared in text form, so an integer 5 and a string "5" count as
      // equal although their variant types differ.
      if (text == ParamValueToString(Param, def)) return;
      // Skip values are looked at only when the key has a default; a single value and an array of
      // them are both accepted.
      const Sys::Variant& skip = Param->SkipValues();
      if (Sys::VarIsArray(skip)) {
        for (int32_t k = Sys::VarArrayLowBound(skip, 1); k <= Sys::VarArrayHighBound(skip, 1); ++k)
          if (text == ParamValueToString(Param, Sys::VarArrayGet(skip, {k}))) return;
      } else if (!Sys::VarIsNull(skip) && text == ParamValueToString(Param, skip)) {
        return;
      }
    }
    // The main name is written even if a synonym was read. Quoting follows encryption, so
    // separators in the encrypted text are protected, and reading undoes the two steps in reverse
    // order.
    AppendPair(ConnectionString, Param->Name() + u"=" + QuoteValue(text));
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const Sys::Exception& e) {
    throw EConnectionStringError(Sys::Format(CS::Msg::SInternalError, Param->Name()) + u"\r\n" + e.Message());
  }
}

void TConnectionStringBuilder::WriteParams(Sys::String& ConnectionString) {
  // Within one priority the keys follow their order in the list, so the result does not depend on
  // the order in the text that was parsed.
  for (TConnectionStringParamPriotity priority : CS::PrioritiesDown)
    for (int i = 0; i < ParamCount(); ++i) {
      TConnectionStringParam* param = Params(i);
      if (param->Priority() == priority && !IsParamExcluded(param->Code())) WriteParam(ConnectionString, param);
    }
}

void TConnectionStringBuilder::WriteUnknownParams(Sys::String&) {}

Sys::String TConnectionStringBuilder::ConnectionString() {
  Sys::String text;
  WriteParams(text);
  if (FExtStringBuilder) FExtStringBuilder->WriteParams(text);
  WriteUnknownParams(text);
  if (FExtStringBuilder) FExtStringBuilder->WriteUnknownParams(text);
  return text;
}

// ---- quoting ----

Sys::String TConnectionStringBuilder::QuoteValue(const Sys::String& Value) {
  if (!CS::NeedsQuotes(Value)) return Value;
  // Inner quotes are doubled so that they cannot be taken for the closing one: say "hi" becomes
  // "say ""hi""".
  return u"\"" + Sys::StringReplace(Value, u"\"", u"\"\"") + u"\"";
}

Sys::String TConnectionStringBuilder::UnQuoteValue(const Sys::String& Value, bool& WasQuoted) {
  WasQuoted = IsQuoted(Value);
  if (!WasQuoted) return Value;
  // Copy counts from 1, so starting at 2 and taking the length less 2 drops the outer quotes. For
  // "a""b" the length is 6, the four characters a""b remain, and the doubled quote shrinks to give
  // a"b.
  return Sys::StringReplace(Sys::Copy(Value, 2, Value.Length() - 2), u"\"\"", u"\"");
}

}  // namespace Ferrin
