// The names of the 23 nullable records without their definitions, for
// headers that only mention them (the value updaters' accessors): including
// Ferrin.NullableTypes.h costs every caller the whole record template.
#pragma once

namespace Ferrin {

// The text of reading a null value as a value (%s: the type's name); the
// value updaters raise it too.
inline constexpr const char16_t* SCannotConvertNull = u"Cannot convert Null to %s value";

namespace Detail::Nullable {
struct TBooleanTraits;
struct TByteTraits;
struct TShortIntTraits;
struct TWordTraits;
struct TSmallIntTraits;
struct TLongWordTraits;
struct TIntegerTraits;
struct TUInt64Traits;
struct TInt64Traits;
struct TSingleTraits;
struct TDoubleTraits;
struct TExtendedTraits;
struct TCurrencyTraits;
struct TBcdTraits;
struct TDateTraits;
struct TTimeTraits;
struct TDateTimeTraits;
struct TSQLTimeStampTraits;
struct TStringTraits;
struct TAnsiStringTraits;
struct TWideStringTraits;
struct TBytesTraits;
struct TGUIDTraits;
}  // namespace Detail::Nullable

template <class Traits>
class TNullable;

using BooleanNullable = TNullable<Detail::Nullable::TBooleanTraits>;
using ByteNullable = TNullable<Detail::Nullable::TByteTraits>;
using ShortIntNullable = TNullable<Detail::Nullable::TShortIntTraits>;
using WordNullable = TNullable<Detail::Nullable::TWordTraits>;
using SmallIntNullable = TNullable<Detail::Nullable::TSmallIntTraits>;
using LongWordNullable = TNullable<Detail::Nullable::TLongWordTraits>;
using IntegerNullable = TNullable<Detail::Nullable::TIntegerTraits>;
using UInt64Nullable = TNullable<Detail::Nullable::TUInt64Traits>;
using Int64Nullable = TNullable<Detail::Nullable::TInt64Traits>;
using SingleNullable = TNullable<Detail::Nullable::TSingleTraits>;
using DoubleNullable = TNullable<Detail::Nullable::TDoubleTraits>;
using ExtendedNullable = TNullable<Detail::Nullable::TExtendedTraits>;
using CurrencyNullable = TNullable<Detail::Nullable::TCurrencyTraits>;
using TBcdNullable = TNullable<Detail::Nullable::TBcdTraits>;
using TDateNullable = TNullable<Detail::Nullable::TDateTraits>;
using TTimeNullable = TNullable<Detail::Nullable::TTimeTraits>;
using TDateTimeNullable = TNullable<Detail::Nullable::TDateTimeTraits>;
using TSQLTimeStampNullable = TNullable<Detail::Nullable::TSQLTimeStampTraits>;
using StringNullable = TNullable<Detail::Nullable::TStringTraits>;
using AnsiStringNullable = TNullable<Detail::Nullable::TAnsiStringTraits>;
using WideStringNullable = TNullable<Detail::Nullable::TWideStringTraits>;
using TBytesNullable = TNullable<Detail::Nullable::TBytesTraits>;
using TGUIDNullable = TNullable<Detail::Nullable::TGUIDTraits>;

}  // namespace Ferrin
