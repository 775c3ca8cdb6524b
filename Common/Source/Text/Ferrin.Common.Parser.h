// The table-driven lexer under every text parser of the library (the text
// expression parser, the connection-string parser, the filter parser):
// TLexemList maps lexeme texts to integer codes, TClauseList is a list of
// codes, and TParser cuts a string or a stream into tokens one call at a
// time. Which characters are letters, digits, symbols and quotes, how a
// string ends and what starts a line comment are virtual hooks, so a
// descendant changes the lexical rules without touching the scanner.
//
// Positions count characters (UTF-16 code units) from 1. A stream parser
// keeps only the decoded blocks that the current read still needs; its
// positions are relative to the first character still held (see Offset).
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "Ferrin.Common.Types.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {
class TStream;
}

namespace Ferrin {

class Encoding;

// Kind codes returned by the scanner. Symbol and keyword codes taken from
// the tables are always 1 or more.
inline constexpr int32_t LexemEnd = 0;
// A symbol character at which no entry of the symbol table matches; the
// lexeme is that one character.
inline constexpr int32_t LexemSymbol = -102;
inline constexpr int32_t LexemIdentifier = -103;
inline constexpr int32_t LexemNumber = -105;
inline constexpr int32_t LexemString = -106;
// Only when OmitBlank is off; also the token right after ToBegin.
inline constexpr int32_t LexemBlank = -107;
// Only when OmitComment is off.
inline constexpr int32_t LexemComment = -108;

// ------------------------------------------------------------- TLexemList

// A lexeme table: (text, code) pairs with upper-case keys, sorted before
// use. Lookups go through a length index built on first use: one bucket of
// item positions per key length, in key order, searched binarily.
//
// The index is built once under the table's lock (with a second test inside
// it), so concurrent first lookups from several threads build it once. Every
// change of the list drops it. A table is filled at start-up and read-only
// afterwards; changing it while another thread reads it is not supported.
class TLexemList : public TIntValueStringList {
  SYS_CLASS_FACTORY(TLexemList, TIntValueStringList)
 public:
  // An empty, unsorted table; no index.
  TLexemList() = default;
  ~TLexemList() override;

  // Entry Len of the index (built first when there is none): the positions
  // of the items whose key has exactly Len characters, in key order; nil
  // when there are none or Len lies outside 1..MaxLength.
  Sys::TList* GetIndex(int Len) const;
  // The length of the longest key (builds the index when there is none).
  int32_t MaxLength() const;

 protected:
  // Drops the index; the next lookup builds it again.
  void ListChanged() override;

 private:
  TKSObjectList* BuildIndex() const;
  void DropIndex() noexcept;

  mutable std::atomic<TKSObjectList*> FIndexes{nullptr};
  mutable int32_t FMaxLength = 0;
  mutable Sys::TCriticalSection FLock;
};

// ------------------------------------------------------------ TClauseList

// A list of 32-bit codes kept in the slots of a pointer list.
class TClauseList : public Sys::TList {
  SYS_CLASS(TClauseList, Sys::TList)
 public:
  int32_t Get(int Index) const;
  void Put(int Index, int32_t Item);
  int Add(int32_t Item);
  int IndexOf(int32_t Item) const;
  int32_t Items(int Index) const { return Get(Index); }
};

// ---------------------------------------------------------------- TParser

// The tokenizer. Make it with Sys::Make<TParser or descendant>(...): the
// second construction phase runs the virtual InitDefaults, where descendants
// install their tables and switches.
//
// A parser is used by one thread at a time; the tables it points at are
// shared and not owned.
class TParser : public Sys::TObject {
  SYS_CLASS(TParser, Sys::TObject)
 public:
  // String mode over Text.
  explicit TParser(const Sys::String& Text);
  // Stream mode over the rest of Stream (not owned), decoded with AEncoding
  // (nil: Encoding::Default()).
  TParser(Sys::TStream* Stream, Ferrin::Encoding* AEncoding);
  // Stream mode over ASize bytes from the stream's position; a negative
  // ASize means the rest of the stream.
  TParser(Sys::TStream* Stream, int64_t ASize, Ferrin::Encoding* AEncoding);
  ~TParser() override;
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  // Runs InitDefaults.
  void AfterConstruction() override;

  // ---- virtual operations, in slot order ----

  // The default tables, comment markers "/*" and "*/", the process decimal
  // separator, OmitBlank and Uppered on, every other switch off; then
  // ToBegin.
  virtual void InitDefaults();
  // Code points 33-47, 58-64, 91-94, 96 and 123-127.
  virtual bool IsSymbolChar(char16_t C);
  // A-Z, a-z, the underscore and every code point above 127.
  virtual bool IsLetterChar(char16_t C);
  virtual bool IsDigitChar(char16_t C);
  // The apostrophe and the double quote.
  virtual bool IsQuoteChar(char16_t C);
  // Moves Pos to the next Quote (or past the end), counting CR LF, CR and LF
  // as one line each on the way.
  virtual void SkipToQuoteCountingLines(char16_t Quote);
  // Counts lines (above) when AdvancedStringParsing is on or the source is a
  // stream; otherwise only moves Pos to the next Quote or past the end.
  virtual void SkipToQuote(char16_t Quote);
  // False: a hook for descendants that quote identifiers.
  virtual bool IsIdentifierQuoteChar(char16_t C);
  // C is a slash and the character at Position + 1 is another.
  virtual bool IsLineCommentStart(char16_t C, int32_t Position);
  // Back to the start: counters reset, Token = LexemBlank, Lexem empty. A
  // stream parser that has read anything also rewinds its stream to
  // StartStreamPosition and forgets its blocks.
  virtual void ToBegin();
  // GetNextToken, and Lexem = the Lexem property.
  virtual int32_t GetNext(Sys::String& Lexem);

  // ---- reading ----

  // Reads one token; returns its code and sets Token and Lexem. An unknown
  // character raises Exception "Parser: The unknown symbol $XXXX  'c'" and
  // leaves the position at it.
  int32_t GetNextToken();
  // Undoes the position effect of the last read, one level deep; Token and
  // Lexem stay, and the next read delivers the same token again.
  void Back();
  // Reads until a token equals Code or the end; returns the last code read.
  // With SkipSubQueries a token counts only outside brackets (codes 8 and 9
  // open and close one level).
  int32_t ToLexem(int32_t Code, bool SkipSubQueries);
  // Reads until a token at bracket depth 0 is one of Codes, or, with
  // ExitOnUnbalancedBracket, a closing bracket leaves depth 0 (returns 9);
  // returns the last code read (0 at the end).
  int32_t ToLexem(std::span<const int32_t> Codes, bool ExitOnUnbalancedBracket);
  int32_t ToLexem(std::initializer_list<int32_t> Codes, bool ExitOnUnbalancedBracket) {
    return ToLexem(std::span<const int32_t>(Codes.begin(), Codes.size()), ExitOnUnbalancedBracket);
  }
  // Scans (without keyword lookup, without touching Token and Lexem) until
  // an identifier (ASCII case ignored), a number or a symbol whose text is
  // Lexem; whether one was found.
  bool ToLexem(const Sys::String& Lexem);

  // String mode over a new text, then ToBegin.
  void SetText(const Sys::String& Text);
  Sys::TStream* GetStream() const noexcept { return FStream; }

  bool IsSymbolCode(int32_t Code) const noexcept { return Code >= 1 && Code <= 28; }
  // The text of the first symbol-table item with Code; empty when none.
  Sys::String GetSymbolByCode(int32_t Code) const;

  // The character at Index; 0 beyond the text (and before it). A stream
  // parser reads the next block when Index lies past the current one.
  char16_t GetChar(int32_t Index) {
    const int64_t rel = int64_t{Index} - FBlockOffset;
    if (rel >= 0 && rel < FBlockSize) return FCurrentBlock.Data()[rel];
    return GetCharOutsideBlock(Index);
  }

  // ---- positions (0-based, absolute) and lines ----
  int64_t CurrPos() const noexcept { return int64_t{Pos} + Offset - 1; }
  int64_t PrevPos() const noexcept { return int64_t{OldPos} + Offset - 1; }
  int64_t PrevPrevPos() const noexcept { return OldOldPos - 1; }
  int64_t CurrLine() const noexcept { return FCurrLine; }
  int64_t PrevLine() const noexcept { return FPrevLine; }
  int64_t CurrCol() const noexcept { return int64_t{Pos} - FCurrBegLine; }
  int64_t PrevCol() const noexcept { return int64_t{OldPos} - FPrevBegLine; }

  // ---- properties ----
  bool OmitBlank() const noexcept { return FOmitBlank; }
  void SetOmitBlank(bool Value) noexcept { FOmitBlank = Value; }
  bool OmitComment() const noexcept { return FOmitComment; }
  void SetOmitComment(bool Value) noexcept { FOmitComment = Value; }
  bool OmitInlineComment() const noexcept { return FOmitInlineComment; }
  void SetOmitInlineComment(bool Value) noexcept { FOmitInlineComment = Value; }
  bool Uppered() const noexcept { return FUppered; }
  void SetUppered(bool Value) noexcept { FUppered = Value; }
  bool QuotedString() const noexcept { return FQuotedString; }
  void SetQuotedString(bool Value) noexcept { FQuotedString = Value; }
  bool AdvancedStringParsing() const noexcept { return FAdvancedStringParsing; }
  void SetAdvancedStringParsing(bool Value) noexcept { FAdvancedStringParsing = Value; }
  char16_t DecSeparator() const noexcept { return FDecSeparator; }
  void SetDecSeparator(char16_t Value) noexcept { FDecSeparator = Value; }
  const Sys::String& CommentBegin() const noexcept { return FCommentBegin; }
  void SetCommentBegin(const Sys::String& Value) { FCommentBegin = Value; }
  const Sys::String& CommentEnd() const noexcept { return FCommentEnd; }
  void SetCommentEnd(const Sys::String& Value) { FCommentEnd = Value; }
  int32_t Token() const noexcept { return FToken; }
  const Sys::String& Lexem() const noexcept { return FLexem; }
  Ferrin::Encoding* Encoding() const noexcept { return FEncoding; }
  int64_t StartStreamPosition() const noexcept { return FStartStreamPosition; }
  TLexemList* SymbolLexems() const noexcept { return FSymbolLexems; }
  TLexemList* KeywordLexems() const noexcept { return FKeywordLexems; }
  bool OmitKeywords() const noexcept { return FOmitKeywords; }
  void SetOmitKeywords(bool Value) noexcept { FOmitKeywords = Value; }

 protected:
  // Scans one token: the kind code, or a symbol's table code (then FLexem
  // holds the symbol's table text). Does not look identifiers up as
  // keywords and does not set Token.
  int32_t ScanNext();
  // The position of the item of Table whose key equals the Len characters
  // at Position (a to z taken as A to Z); -1 when none.
  int32_t FindLexem(int32_t Position, int32_t Len, const TLexemList* Table);
  // Count characters of the text from Start.
  Sys::String CopyText(int32_t Start, int32_t Count);
  int64_t BytesToChars(int64_t Bytes) const noexcept;
  void ReadNextBlock();
  char16_t GetStoredChar(int32_t Index) const;
  void DropStoredBlocks();

  bool FOmitBlank = false;
  bool FOmitComment = false;
  bool FOmitInlineComment = false;
  bool FUppered = false;
  bool FQuotedString = false;
  bool FAdvancedStringParsing = false;
  char16_t FDecSeparator = u'.';
  Sys::String FCommentBegin;
  Sys::String FCommentEnd;
  int32_t OldPos = 1;
  int64_t OldOldPos = 1;
  int64_t FCurrLine = 0;
  int64_t FPrevLine = 0;
  int32_t FCurrBegLine = 1;
  int32_t FPrevBegLine = 1;
  int32_t FSavedPos = -1;
  int32_t FLexemPos = -1;
  int32_t FLexemLength = 0;
  int32_t FToken = LexemBlank;
  Sys::String FLexem;
  Ferrin::Encoding* FEncoding = nullptr;
  Sys::TStream* FStream = nullptr;
  int64_t FStartStreamPosition = 0;
  int64_t FStreamSize = 0;
  TIntValueStringList* FStoredBlocks = nullptr;
  Sys::String FCurrentBlock;
  int32_t FBlockOffset = 1;
  int32_t FBlockSize = 0;
  Sys::TBytes FTmpBuffer;
  bool FAlternativeQuoting = false;
  bool FDollarQuoting = false;
  int32_t TextLength = 0;
  int32_t Pos = 1;
  int64_t StreamLength = 0;
  int64_t Offset = 0;
  TLexemList* FSymbolLexems = nullptr;
  TLexemList* FKeywordLexems = nullptr;
  bool FOmitKeywords = false;
  Sys::String FDesiredLexem;
  bool FDesiredLexemFound = false;

 private:
  void InitStream(Sys::TStream* Stream, int64_t ASize, Ferrin::Encoding* AEncoding);
  char16_t GetCharOutsideBlock(int32_t Index);
  // Stream bookkeeping: bytes taken from the stream so far (after giving
  // back a split UTF-8 sequence), and whether the stream has no more.
  int64_t StreamBytesLeft() const noexcept { return FStreamSize - FStreamBytesRead; }
  void MarkStreamEnd() noexcept;
  int64_t ReadStreamBytes(void* Buffer, int64_t Count);
  void SetTextLengthFromStream() noexcept;

  // The lexeme is one run of the text: FLexemPos, FLexemLength.
  void ClearLexem() noexcept;
  void AddToLexem(int32_t Start, int32_t Count);
  void BeginRun() noexcept { FSavedPos = Pos; }
  void EndRun();
  Sys::String LexemText();

  void CountLine(int32_t NextLineStart) noexcept;
  static bool IsLineBreak(char16_t C) noexcept { return C == u'\r' || C == u'\n'; }
  // C, a line break just before Pos, has been passed: passes the LF of a
  // CR LF pair too and counts the line.
  void PassLineBreak(char16_t C);
  bool AtEnd(int32_t Index);
  bool CommentBeginsAt(int32_t Index);
  bool TextMatchesAt(int32_t Index, const Sys::String& Text);
  void SkipBlockComment();
  int32_t ScanSymbol();
  void ScanQQuotedString(int32_t LiteralStart);
  void ScanDollarQuotedString();
  void CheckDesiredText(int32_t Start, int32_t Len, bool IgnoreCase);
  void CheckDesiredString(const Sys::String& Text);
  [[noreturn]] void RaiseUnknownSymbol(char16_t C);

  // The table text of the symbol the last scan matched.
  Sys::String FSymbolText;
  int64_t FStreamBytesRead = 0;
  bool FStreamEnded = false;
};

// ------------------------------------------------------ process-wide tables

// One entry of a lexeme table.
struct TLexemEntry {
  const char16_t* Text;
  int32_t Code;
};
// A new sorted table of the entries (freed again when filling it fails).
TLexemList* MakeLexemList(std::span<const TLexemEntry> Entries);

// Built at unit start-up, read-only afterwards, freed at shut-down.
// The 28 symbol characters from "!" (1) to the backquote (28).
TLexemList* DefaultSymbols() noexcept;
// "AND" 29, "NOT" 30, "OR" 31.
TLexemList* DefaultKeywords() noexcept;
TLexemList* ReducedSymbols() noexcept;
TLexemList* SQLKeywords() noexcept;
TClauseList* ClauseOrder() noexcept;

// Unit start-up (returns at once when the tables exist) and shut-down.
void InitParserUnit();
void FinalizeParserUnit();

}  // namespace Ferrin
