// The lexer: lexeme tables with their lazily built length index, the code
// list, the scanner over strings and block-decoded streams, and the
// process-wide default tables.
//
// The lexeme of a token is always one run of the text (FLexemPos,
// FLexemLength); it is copied out only when the token is complete, so a
// stream parser needs the blocks from the start of the current read onward
// and no others.
#include "Ferrin.Common.Parser.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <memory>
#include <span>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Common.VexClasses.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Streams.h"

namespace Ferrin {

namespace Detail::Lexer {

// Streams in UTF-16 are read straight into string blocks, which assumes the
// machine's order is the encoding's.
static_assert(std::endian::native == std::endian::little);

constexpr const char16_t* SUnknownSymbol = u"Parser: The unknown symbol $%s  '%s'";
constexpr const char* SAssertSource = "KSParser";
constexpr const char16_t* SCodeBelowOne = u"Lexeme table code below 1";
constexpr const char16_t* SLexemWithoutStart = u"Lexeme without a start position";
constexpr const char16_t* SLexemNotContiguous = u"Lexeme run does not follow the lexeme";
constexpr const char16_t* SIndexBeforeBlocks = u"Index before the first stored block";
constexpr const char16_t* SRangeOutsideBlocks = u"Text range outside the blocks held";

// Bytes asked of the stream per block.
constexpr int32_t BlockBytes = 65536;

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

// Only a to z are mapped; every other character passes through unchanged. FindLexem and
// CheckDesiredText rely on this for comparisons that ignore case.
constexpr char16_t AsciiUpper(char16_t C) noexcept {
  return (C >= u'a' && C <= u'z') ? static_cast<char16_t>(C - (u'a' - u'A')) : C;
}

// The closing delimiter of a q-quoted string for its opening one.
constexpr char16_t QQuoteCloser(char16_t Open) noexcept {
  // The four bracket kinds close with their partner, and every other delimiter closes with itself,
  // so q'!a!' ends at the second "!".
  switch (Open) {
    case u'(': return u')';
    case u'<': return u'>';
    case u'[': return u']';
    case u'{': return u'}';
    default: return Open;
  }
}

// The default symbols: each character's code is its position here plus 1.
constexpr char16_t DefaultSymbolChars[] = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`";

// The codes continue after the 28 default symbols, so a symbol and a keyword cannot share a code
// while both default tables are in use.
constexpr TLexemEntry DefaultKeywordEntries[] = {{u"AND", 29}, {u"NOT", 30}, {u"OR", 31}};

// Each symbol keeps the code it has in the default table. The two ToLexem overloads that track
// brackets test for the literal codes 8 and 9, so "(" and ")" must keep these numbers in whichever
// table a parser uses.
constexpr TLexemEntry ReducedSymbolEntries[] = {
    {u"*", 10}, {u",", 12}, {u".", 14}, {u"/", 15}, {u":", 16}, {u";", 17},
    {u"=", 19}, {u"(", 8},  {u")", 9},  {u"@", 22}, {u"?", 21},
};

// Codes start at 100, clear of the symbol codes. A code has to be at least 1, since GetNextToken
// tells table symbols from the general token classes by that limit.
constexpr TLexemEntry SQLKeywordEntries[] = {
    {u"ALL", 100},      {u"AND", 101},         {u"AS", 102},        {u"BEGIN", 103},   {u"BY", 104},
    {u"CASE", 105},     {u"COMMIT", 106},      {u"DELETE", 108},    {u"DESC", 109},    {u"DISTINCT", 110},
    {u"ELSE", 111},     {u"END", 112},         {u"EXECUTE", 113},   {u"FETCH", 114},   {u"FOR", 115},
    {u"FROM", 116},     {u"FULL", 117},        {u"GROUP", 118},     {u"HAVING", 119},  {u"INNER", 120},
    {u"INSERT", 121},   {u"INTO", 123},        {u"IS", 124},        {u"JOIN", 125},    {u"LEFT", 126},
    {u"LIMIT", 127},    {u"LOCK", 128},        {u"MINUS", 129},     {u"NOT", 130},     {u"OFFSET", 131},
    {u"ON", 132},       {u"OR", 134},          {u"ORDER", 135},     {u"OUTER", 137},   {u"RELEASE", 142},
    {u"RETURNING", 143}, {u"RIGHT", 144},      {u"ROLLBACK", 145},  {u"SAVEPOINT", 146}, {u"SELECT", 147},
    {u"SET", 148},      {u"THEN", 149},        {u"TO", 150},        {u"TRANSACTION", 151}, {u"UNION", 152},
    {u"UPDATE", 153},   {u"WHEN", 154},        {u"WHERE", 155},     {u"WITH", 156},    {u"VALUES", 157},
    {u"CONFLICT", 161},
};

// These are codes from SQLKeywordEntries, listed in clause order rather than by number: 155 is
// WHERE, 118 GROUP, 119 HAVING and 135 ORDER.
constexpr int32_t ClauseOrderCodes[] = {155, 118, 119, 152, 122, 129, 135};

// The unit's tables; constant-initialised, filled by InitParserUnit.
TLexemList* GDefaultSymbols = nullptr;
TLexemList* GDefaultKeywords = nullptr;
TLexemList* GReducedSymbols = nullptr;
TLexemList* GSQLKeywords = nullptr;
TClauseList* GClauseOrder = nullptr;

// "(" is at index 7 and so gets code 8. The caller owns the returned list; if an Add or the Sort
// throws, the half-filled list is freed before the error passes on.
TLexemList* MakeDefaultSymbols() {
  TLexemList* list = Sys::Make<TLexemList>();
  try {
    const std::u16string_view chars(DefaultSymbolChars);
    for (std::size_t i = 0; i < chars.size(); ++i) list->Add(Sys::String(chars.substr(i, 1)), static_cast<int32_t>(i + 1));
    list->Sort();
  } catch (...) {
    Sys::Free(list);
    throw;
  }
  return list;
}

}  // namespace Detail::Lexer

namespace LX = Detail::Lexer;

// The caller owns the result. The sort is essential, not cosmetic: the length index takes over the
// row order, and FindLexem does a binary search on it.
TLexemList* MakeLexemList(std::span<const TLexemEntry> Entries) {
  TLexemList* list = Sys::Make<TLexemList>();
  try {
    for (const TLexemEntry& e : Entries) list->Add(Sys::String(e.Text), e.Code);
    list->Sort();
  } catch (...) {
    Sys::Free(list);
    throw;
  }
  return list;
}

// ------------------------------------------------------------- TLexemList

TLexemList::~TLexemList() { DropIndex(); }

// Once the index exists, lookups take no lock; the acquire load pairs with the release store in
// BuildIndex. The result is null for a length no key has. The bucket belongs to the index and must
// not be used after the table changes, because DropIndex frees the index.
Sys::TList* TLexemList::GetIndex(int Len) const {
  TKSObjectList* index = FIndexes.load(std::memory_order_acquire);
  if (!index) index = BuildIndex();
  if (Len >= 0 && Len < index->Count()) return static_cast<Sys::TList*>(index->Get(Len));
  return nullptr;
}

// FMaxLength is set only by BuildIndex, so the call to GetIndex is made for its side effect of
// building the index when there is none.
int32_t TLexemList::MaxLength() const {
  GetIndex(0);
  return FMaxLength;
}

TKSObjectList* TLexemList::BuildIndex() const {
  Sys::TLockGuard guard(FLock);
  // Another thread may have built it while this one waited for the lock.
  if (TKSObjectList* built = FIndexes.load(std::memory_order_acquire)) return built;
  // Slot n lists the rows whose key has n characters. For the default keywords, sorted as AND,
  // NOT, OR, slot 2 holds row 2 and slot 3 holds rows 0 and 1. Slot 0 stays null and empty keys
  // are skipped, so an empty lexeme can never match.
  auto* index = new TKSObjectList;
  try {
    index->Add(nullptr);
    for (int i = 0; i < Count(); ++i) {
      const int len = GetKey(i).Length();
      if (len == 0) continue;
      if (index->Count() < len + 1) index->SetCount(len + 1);
      auto* bucket = static_cast<Sys::TList*>(index->Get(len));
      if (!bucket) {
        bucket = new Sys::TList;
        index->Put(len, bucket);
      }
      // The pointer slot carries the row number itself, not an address. Rows are added in
      // ascending order, so each bucket is sorted whenever the table is.
      bucket->Add(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    }
  } catch (...) {
    Sys::Free(index);
    throw;
  }
  // This must be written before the release store below: a thread that sees the index pointer then
  // also sees the matching length without taking the lock.
  FMaxLength = index->Count() - 1;
  FIndexes.store(index, std::memory_order_release);
  return index;
}

void TLexemList::DropIndex() noexcept {
  Sys::TLockGuard guard(FLock);
  Sys::Free(FIndexes.exchange(nullptr, std::memory_order_acq_rel));
}

// The buckets hold row numbers, which are wrong once rows are added, removed or moved. Dropping
// the index makes the next lookup build a new one.
void TLexemList::ListChanged() { DropIndex(); }

// ------------------------------------------------------------ TClauseList

int32_t TClauseList::Get(int Index) const {
  // The integers are kept in the pointer slots of the base list, so an item must never be
  // dereferenced or freed as an object.
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(Sys::TList::Get(Index)));
}

void TClauseList::Put(int Index, int32_t Item) {
  Sys::TList::Put(Index, reinterpret_cast<void*>(static_cast<intptr_t>(Item)));
}

int TClauseList::Add(int32_t Item) { return Sys::TList::Add(reinterpret_cast<void*>(static_cast<intptr_t>(Item))); }

int TClauseList::IndexOf(int32_t Item) const {
  return Sys::TList::IndexOf(reinterpret_cast<void*>(static_cast<intptr_t>(Item)));
}

// ---------------------------------------------------------------- TParser

TParser::TParser(const Sys::String& Text) : FCurrentBlock(Text), FBlockSize(Text.Length()), TextLength(Text.Length()) {}

// A size of -1 stands for everything from the stream's current position to its end.
TParser::TParser(Sys::TStream* Stream, Ferrin::Encoding* AEncoding) { InitStream(Stream, -1, AEncoding); }

TParser::TParser(Sys::TStream* Stream, int64_t ASize, Ferrin::Encoding* AEncoding) {
  InitStream(Stream, ASize, AEncoding);
}

// Only the stored blocks are freed. The stream stays with the caller and has to outlive the
// parser's reads.
TParser::~TParser() { Sys::Free(FStoredBlocks); }

void TParser::InitStream(Sys::TStream* Stream, int64_t ASize, Ferrin::Encoding* AEncoding) {
  SYS_ASSERT_UNIT(LX::SAssertSource, Stream != nullptr, u"Parser stream is nil");
  FStoredBlocks = new TIntValueStringList;
  FStream = Stream;
  FEncoding = AEncoding ? AEncoding : Ferrin::Encoding::Default();
  // Remembered so that ToBegin can rewind to where this parser started, which need not be the
  // beginning of the stream.
  FStartStreamPosition = Stream->Position();
  if (ASize < 0) ASize = std::max<int64_t>(0, Stream->Size() - FStartStreamPosition);
  FStreamSize = ASize;
  // For encodings other than UTF-16 this is an estimate of one character per byte. ReadNextBlock
  // corrects it as blocks are decoded, and MarkStreamEnd makes it exact.
  StreamLength = BytesToChars(ASize);
  // UTF-16 is read directly into the string block, so only the other encodings need a byte buffer.
  if (FEncoding != Ferrin::Encoding::Unicode()) FTmpBuffer = Sys::TBytes(LX::BlockBytes);
  SetTextLengthFromStream();
}

// The defaults are set here and not in the constructors because InitDefaults is virtual: during
// base construction a descendant's override would not be called.
void TParser::AfterConstruction() {
  inherited::AfterConstruction();
  InitDefaults();
}

void TParser::InitDefaults() {
  // The tables are borrowed from the process-wide set, which InitParserUnit must have filled
  // beforehand; until then these pointers are null and no symbol or keyword is recognised.
  FSymbolLexems = DefaultSymbols();
  FKeywordLexems = DefaultKeywords();
  FCommentBegin = u"/*";
  FCommentEnd = u"*/";
  FDecSeparator = Sys::FormatSettings().DecimalSeparator;
  FOmitBlank = true;
  FUppered = true;
  FQuotedString = false;
  ToBegin();
}

bool TParser::IsSymbolChar(char16_t C) {
  // The gap at 95 is the underscore, which IsLetterChar claims. Quotes and "$" do count as symbol
  // characters, so ScanNext can test for them after its check for unknown characters.
  return (C >= 33 && C <= 47) || (C >= 58 && C <= 64) || (C >= 91 && C <= 94) || C == 96 || (C >= 123 && C <= 127);
}

bool TParser::IsLetterChar(char16_t C) {
  // Every code unit above 127 counts as a letter, so non-ASCII words, including both halves of a
  // surrogate pair, stay in one identifier.
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_' || C > 127;
}

bool TParser::IsDigitChar(char16_t C) { return C >= u'0' && C <= u'9'; }

bool TParser::IsQuoteChar(char16_t C) { return C == u'\'' || C == u'"'; }

// Stops on the quote without consuming it, or just past the end of the text. A doubled quote gets
// no special treatment: "a""b" is read as two string tokens, which join to the original text when
// FQuotedString keeps the quotes.
void TParser::SkipToQuoteCountingLines(char16_t Quote) {
  for (;;) {
    const char16_t c = GetChar(Pos);
    if (Pos > TextLength || c == Quote) return;
    ++Pos;
    if (IsLineBreak(c)) PassLineBreak(c);
  }
}

void TParser::SkipToQuote(char16_t Quote) {
  if (FAdvancedStringParsing || FStream) {
    SkipToQuoteCountingLines(Quote);
    return;
  }
  // String mode: the whole text is the current block.
  const std::u16string_view text = FCurrentBlock.View();
  // Pos counts from 1 and the view from 0: a quote found at index 4 gives Pos 5. With no quote
  // left, Pos goes one past the end, which is what AtEnd recognises.
  const std::size_t from = Pos >= 1 ? static_cast<std::size_t>(Pos - 1) : 0;
  const std::size_t at = from < text.size() ? text.find(Quote, from) : std::u16string_view::npos;
  Pos = at == std::u16string_view::npos ? TextLength + 1 : static_cast<int32_t>(at) + 1;
}

// An extension point for descendants: returning true for a character makes ScanNext read the
// quoted text as an identifier, with its quotes kept.
bool TParser::IsIdentifierQuoteChar(char16_t) { return false; }

bool TParser::IsLineCommentStart(char16_t C, int32_t Position) {
  if (C != u'/') return false;
  const char16_t next = GetChar(Position + 1);
  return Position + 1 <= TextLength && next == u'/';
}

void TParser::ToBegin() {
  Pos = 1;
  OldPos = 1;
  OldOldPos = 1;
  FCurrLine = 0;
  FPrevLine = 0;
  FCurrBegLine = 1;
  FPrevBegLine = 1;
  FBlockOffset = 1;
  // Offset must be zero before SetTextLengthFromStream runs below, since the visible length is the
  // stream length minus Offset.
  Offset = 0;
  if (FStream) {
    // Start again from the stream's first byte; nothing read means nothing
    // to rewind.
    if (FStreamBytesRead > 0 || FStoredBlocks->Count() > 0)
      FStream->Seek(FStartStreamPosition, Sys::TSeekOrigin::soBeginning);
    FStoredBlocks->Clear();
    FStreamBytesRead = 0;
    FStreamEnded = false;
    FCurrentBlock = Sys::String();
    FBlockSize = 0;
    StreamLength = BytesToChars(FStreamSize);
    SetTextLengthFromStream();
  }
  FToken = LexemBlank;
  FLexem = Sys::String();
  ClearLexem();
}

int32_t TParser::GetNext(Sys::String& Lexem) {
  const int32_t code = GetNextToken();
  Lexem = FLexem;
  return code;
}

// Turns a stream parser into a string parser. FStream has to be cleared before ToBegin is called,
// or ToBegin would seek the old stream and discard the new text. The stream itself is not freed.
void TParser::SetText(const Sys::String& Text) {
  if (FStream) {
    FStream = nullptr;
    FStoredBlocks->Clear();
    FStreamBytesRead = 0;
    FStreamEnded = false;
    StreamLength = 0;
  }
  FCurrentBlock = Text;
  FBlockSize = Text.Length();
  TextLength = Text.Length();
  ToBegin();
}

Sys::String TParser::GetSymbolByCode(int32_t Code) const {
  if (!FSymbolLexems) return {};
  for (int i = 0; i < FSymbolLexems->Count(); ++i)
    if (FSymbolLexems->GetValue(i) == Code) return FSymbolLexems->GetKey(i);
  return {};
}

// ---- reading ----

int32_t TParser::GetNextToken() {
  // ScanNext gives either a table code of 1 or more or a general class below 1. Table symbols take
  // their text from the table's key; the rest is copied out of the scanned run. Keywords are
  // looked up afterwards and only for identifiers, so a quoted string holding AND remains a
  // string.
  const int32_t code = ScanNext();
  FToken = code;
  FLexem = code < 1 ? LexemText() : FSymbolText;
  if (!FOmitKeywords && FToken == LexemIdentifier) {
    const int32_t item = FindLexem(FLexemPos, FLexemLength, FKeywordLexems);
    if (item >= 0) {
      const int32_t keyword = FKeywordLexems->GetValue(item);
      SYS_ASSERT_UNIT(LX::SAssertSource, keyword >= 1, LX::SCodeBelowOne);
      FToken = keyword;
      // Only recognised keywords change case; ordinary identifiers keep the spelling of the text.
      if (FUppered) FLexem = Sys::AnsiUpperCase(FLexem);
    }
  }
  return FToken;
}

// Undoes one read only: a second call in a row changes nothing. The position returns to where the
// last read began, before any blanks it skipped. FToken and FLexem keep the values of the token
// that was undone.
void TParser::Back() {
  Pos = OldPos;
  FCurrLine = FPrevLine;
  FCurrBegLine = FPrevBegLine;
}

// Reads on until Code or the end and returns what stopped it. With SkipSubQueries, looking for 116
// in "a, (select b from c) from d" using the SQL keywords passes the first FROM at depth 1 and
// stops at the second at depth 0.
int32_t TParser::ToLexem(int32_t Code, bool SkipSubQueries) {
  int32_t depth = 0;
  int32_t code;
  do {
    code = GetNextToken();
    // A token counts at the depth it stands at: an opening bracket at the
    // top level counts, the bracket that closes a sub-query does not.
    if (code == Code && (!SkipSubQueries || depth == 0)) return code;
    if (SkipSubQueries) {
      if (code == 8) ++depth;
      else if (code == 9) --depth;
    }
  } while (code != LexemEnd);
  return code;
}

int32_t TParser::ToLexem(std::span<const int32_t> Codes, bool ExitOnUnbalancedBracket) {
  int32_t depth = 0;
  for (;;) {
    const int32_t code = GetNextToken();
    if (code == LexemEnd) return code;
    // Brackets are handled before Codes is consulted, so listing 8 or 9 in Codes has no effect. To
    // stop at the bracket that closes the enclosing level, use ExitOnUnbalancedBracket, which
    // returns 9 when the depth falls below 0.
    if (code == 8) {
      ++depth;
    } else if (code == 9) {
      --depth;
      if (ExitOnUnbalancedBracket && depth < 0) return code;
    } else if (depth == 0 && std::find(Codes.begin(), Codes.end(), code) != Codes.end()) {
      return code;
    }
  }
}

bool TParser::ToLexem(const Sys::String& Lexem) {
  // The destructor clears the target on every way out, exceptions included; otherwise later
  // ordinary reads would go on comparing tokens with it.
  struct TTargetReset {
    TParser* P;
    ~TTargetReset() {
      P->FDesiredLexem = Sys::String();
      P->FDesiredLexemFound = false;
    }
  } reset{this};
  // The scanner does the comparing: its CheckDesired methods set FDesiredLexemFound as tokens
  // pass. Calling ScanNext directly avoids copying out each token's text, and it leaves FToken and
  // FLexem as they were before the search. String literals and comments are not compared.
  FDesiredLexem = Sys::UpperCase(Lexem);
  FDesiredLexemFound = false;
  while (!FDesiredLexemFound)
    if (ScanNext() == LexemEnd) break;
  return FDesiredLexemFound;
}

// ---- the scanner ----

void TParser::ClearLexem() noexcept {
  FLexemPos = -1;
  FLexemLength = 0;
  FSavedPos = -1;
}

void TParser::AddToLexem(int32_t Start, int32_t Count) {
  if (Count <= 0) return;
  // A lexeme is a single unbroken run, so each added piece must begin where the last one ended.
  // For 'ab' at position 5 with FQuotedString, the pieces 5, 6 to 7 and 8 make one run of length
  // 4; without it the run is just 6 to 7.
  if (FLexemPos < 0) {
    FLexemPos = Start;
  } else {
    SYS_ASSERT_UNIT(LX::SAssertSource, FLexemPos + FLexemLength == Start, LX::SLexemNotContiguous);
  }
  FLexemLength += Count;
}

void TParser::EndRun() {
  // Adds the text from the saved start up to Pos, which is not included. An empty run adds nothing
  // and leaves the lexeme without a start.
  if (FSavedPos < 0) return;
  AddToLexem(FSavedPos, Pos - FSavedPos);
  FSavedPos = -1;
}

Sys::String TParser::LexemText() {
  if (FLexemLength <= 0) return {};
  SYS_ASSERT_UNIT(LX::SAssertSource, FLexemPos >= 1, LX::SLexemWithoutStart);
  return CopyText(FLexemPos, FLexemLength);
}

void TParser::CountLine(int32_t NextLineStart) noexcept {
  ++FCurrLine;
  FCurrBegLine = NextLineStart;
}

void TParser::PassLineBreak(char16_t C) {
  // The character is read before the length is tested: a stream parser
  // learns the real length by reading.
  if (C == LX::CR && GetChar(Pos) == LX::LF && Pos <= TextLength) ++Pos;
  CountLine(Pos);
}

bool TParser::AtEnd(int32_t Index) {
  // Reading the character first lets a stream parser learn the real length.
  GetChar(Index);
  return Index > TextLength;
}

bool TParser::TextMatchesAt(int32_t Index, const Sys::String& Text) {
  // The comparison is exact, case included. An empty Text matches anywhere: the comment checks
  // guard against that, while the empty tag of a "$$" literal depends on it.
  for (int i = 0; i < Text.Length(); ++i) {
    const char16_t c = GetChar(Index + i);
    if (Index + i > TextLength || c != Text[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

bool TParser::CommentBeginsAt(int32_t Index) { return !FCommentBegin.IsEmpty() && TextMatchesAt(Index, FCommentBegin); }

void TParser::SkipBlockComment() {
  // The end marker is looked for from the first character of the begin
  // marker on, so "/*/" is a whole comment. An empty end marker never
  // matches: the comment then runs to the end of the text.
  for (;;) {
    const char16_t c = GetChar(Pos);
    if (Pos > TextLength) return;
    if (IsLineBreak(c)) {
      ++Pos;
      PassLineBreak(c);
    } else if (!FCommentEnd.IsEmpty() && TextMatchesAt(Pos, FCommentEnd)) {
      Pos += FCommentEnd.Length();
      return;
    } else {
      ++Pos;
    }
  }
}

int32_t TParser::ScanNext() {
  // Holds the start of the previous read as a position in the whole stream, so it stays valid when
  // blocks are dropped. It has to be computed before OldPos is overwritten.
  OldOldPos = int64_t{OldPos} + Offset;
  OldPos = Pos;
  FPrevLine = FCurrLine;
  FPrevBegLine = FCurrBegLine;
  // Comes after OldPos is set, because that decides which blocks must stay, and before any lexeme
  // is started, because dropping blocks renumbers the positions.
  if (FStream) DropStoredBlocks();
  ClearLexem();
  FSymbolText = Sys::String();

  // Blanks and comments.
  for (;;) {
    // Each round passes one stretch of blanks and then a comment. It repeats only when a comment
    // was found and omitted; otherwise the token itself begins at Pos.
    if (AtEnd(Pos)) return LexemEnd;
    BeginRun();
    for (;;) {
      const char16_t c = GetChar(Pos);
      if (Pos > TextLength) break;
      if (c == u' ' || c == u'\t') {
        ++Pos;
      } else if (IsLineBreak(c)) {
        ++Pos;
        PassLineBreak(c);
      } else {
        break;
      }
    }
    EndRun();
    // When blanks are wanted, the whole stretch, line breaks included, comes back as one token,
    // and whatever follows waits for the next read.
    if (!FOmitBlank && FLexemLength > 0) return LexemBlank;
    ClearLexem();
    if (AtEnd(Pos)) return LexemEnd;

    bool comment = false;
    if (!FOmitInlineComment && IsLineCommentStart(GetChar(Pos), Pos)) {
      BeginRun();
      for (;;) {
        const char16_t c = GetChar(Pos);
        // The line break is left unread, so it is counted by the blank scan of the next round or
        // the next read.
        if (Pos > TextLength || IsLineBreak(c)) break;
        ++Pos;
      }
      EndRun();
      comment = true;
    }
    if (CommentBeginsAt(Pos)) {
      BeginRun();
      SkipBlockComment();
      EndRun();
      comment = true;
    }
    if (!comment) break;
    if (!FOmitComment) return LexemComment;
    ClearLexem();
  }

  ClearLexem();
  const char16_t c = GetChar(Pos);
  const int32_t start = Pos;

  if (IsLetterChar(c)) {
    ++Pos;
    for (;;) {
      const char16_t d = GetChar(Pos);
      if (Pos > TextLength || !(IsLetterChar(d) || IsDigitChar(d) || d == u'$')) break;
      ++Pos;
    }
    // Applies only when the word is the single letter q with a quote directly after it. In
    // "seq'x'" the word has three letters and stays an identifier.
    if (FAlternativeQuoting && Pos - start == 1 && (c == u'q' || c == u'Q')) {
      const char16_t d = GetChar(Pos);
      if (Pos <= TextLength && IsQuoteChar(d)) {
        ScanQQuotedString(start);
        return LexemString;
      }
    }
    AddToLexem(start, Pos - start);
    CheckDesiredText(start, Pos - start, true);
    return LexemIdentifier;
  }

  if (IsDigitChar(c)) {
    ++Pos;
    while (IsDigitChar(GetChar(Pos)) && Pos <= TextLength) ++Pos;
    // The separator belongs to the number only if a digit follows: "1.5" is one number, while "1."
    // gives the number 1 and then a symbol.
    if (GetChar(Pos) == FDecSeparator && Pos <= TextLength) {
      const char16_t d = GetChar(Pos + 1);
      if (Pos + 1 <= TextLength && IsDigitChar(d)) {
        Pos += 2;
        while (IsDigitChar(GetChar(Pos)) && Pos <= TextLength) ++Pos;
      }
    }
    AddToLexem(start, Pos - start);
    CheckDesiredText(start, Pos - start, false);
    return LexemNumber;
  }

  // With the base character tests, only control characters that were not skipped as blanks can
  // fail here, since everything else is a letter, a digit or a symbol.
  if (!IsSymbolChar(c)) RaiseUnknownSymbol(c);

  if (IsQuoteChar(c)) {
    if (FQuotedString) AddToLexem(Pos, 1);
    ++Pos;
    BeginRun();
    SkipToQuote(c);
    EndRun();
    // A literal with no closing quote is not an error: it runs to the end of the text and is still
    // returned as a string.
    if (!AtEnd(Pos)) {
      if (FQuotedString) AddToLexem(Pos, 1);
      ++Pos;
    }
    return LexemString;
  }

  if (IsIdentifierQuoteChar(c)) {
    AddToLexem(Pos, 1);
    ++Pos;
    BeginRun();
    SkipToQuote(c);
    EndRun();
    if (!AtEnd(Pos)) {
      AddToLexem(Pos, 1);
      ++Pos;
    }
    CheckDesiredText(FLexemPos, FLexemLength, true);
    return LexemIdentifier;
  }

  if (FDollarQuoting && c == u'$') {
    // A "$" before a digit, as in "$1", stays a plain symbol, so a dollar-quote tag cannot begin
    // with a digit.
    const char16_t d = GetChar(Pos + 1);
    if (Pos + 1 <= TextLength && !IsDigitChar(d)) {
      ScanDollarQuotedString();
      return LexemString;
    }
  }

  return ScanSymbol();
}

int32_t TParser::ScanSymbol() {
  // Longest match: grow the run while it may still match a longer entry and
  // the next character is a symbol character; keep the longest that did.
  const int32_t start = Pos;
  const TLexemList* table = FSymbolLexems;
  const int32_t maxLength = table ? table->MaxLength() : 0;
  int32_t best = -1;
  // If nothing matches, exactly one character is consumed, so the scan always moves forward.
  int32_t bestEnd = start + 1;
  for (int32_t len = 1;; ++len) {
    ++Pos;
    const int32_t item = FindLexem(start, len, table);
    if (item >= 0) {
      best = item;
      bestEnd = Pos;
    }
    if (len >= maxLength) break;
    const char16_t d = GetChar(Pos);
    if (Pos > TextLength || !IsSymbolChar(d)) break;
  }
  // Steps back over characters that were tried but did not complete a longer entry. With "<" and
  // "<>=" in the table, the text "<>a" gives "<" and leaves Pos at ">".
  Pos = bestEnd;
  if (best >= 0) {
    const int32_t code = table->GetValue(best);
    SYS_ASSERT_UNIT(LX::SAssertSource, code >= 1, LX::SCodeBelowOne);
    FSymbolText = table->GetKey(best);
    CheckDesiredString(FSymbolText);
    return code;
  }
  // A symbol character the table does not list is no error; it comes back as LexemSymbol with the
  // character as its text.
  AddToLexem(start, 1);
  CheckDesiredText(start, 1, false);
  return LexemSymbol;
}

void TParser::ScanQQuotedString(int32_t LiteralStart) {
  // Pos is at the quote after the q.
  const char16_t quote = GetChar(Pos);
  ++Pos;
  const char16_t open = GetChar(Pos);
  if (Pos <= TextLength) {
    const char16_t close = LX::QQuoteCloser(open);
    ++Pos;
    bool afterClose = false;
    for (;;) {
      const char16_t c = GetChar(Pos);
      if (Pos > TextLength) break;
      // The literal ends only where the closing delimiter stands directly before the quote. In
      // q'[it's]' the quote after "t" is therefore content, and only the one after "]" ends it.
      if (afterClose && c == quote) {
        ++Pos;
        break;
      }
      ++Pos;
      afterClose = false;
      if (IsLineBreak(c))
        PassLineBreak(c);
      else
        afterClose = c == close;
    }
  }
  // Five characters are not content: q, the quote and the opener in front, the closer and the
  // quote behind. For q'[abc]' the length is 8, so 3 characters are taken from the fourth on;
  // q'[]' has length 5 and gives an empty lexeme.
  const int32_t length = Pos - LiteralStart;
  if (FQuotedString) AddToLexem(LiteralStart, length);
  else if (length > 5) AddToLexem(LiteralStart + 3, length - 5);
}

void TParser::ScanDollarQuotedString() {
  // Pos is at the opening "$".
  const int32_t open = Pos;
  ++Pos;
  const int32_t tagStart = Pos;
  auto skipToDollar = [this] {
    for (;;) {
      const char16_t c = GetChar(Pos);
      if (Pos > TextLength || c == u'$') return;
      ++Pos;
    }
  };
  skipToDollar();
  if (Pos > TextLength) {  // no end to the tag: the rest is the literal
    if (FQuotedString) AddToLexem(open, Pos - open);
    return;
  }
  const Sys::String tag = CopyText(tagStart, Pos - tagStart);
  ++Pos;
  const int32_t contentStart = Pos;
  int32_t closer = -1;  // the "$" that opens the closing tag
  // In "$a$x$y$a$" the "$" at 5 is tried first, but the text up to the "$" at 7 is "y", not the
  // tag. The search resumes from 7, finds "a" before the "$" at 9, and the content is positions 4
  // to 6, "x$y".
  for (;;) {
    skipToDollar();
    if (Pos > TextLength) break;
    const int32_t dollar = Pos;
    ++Pos;
    const int32_t candidate = Pos;
    skipToDollar();
    if (Pos > TextLength) break;
    if (Pos - candidate == tag.Length() && TextMatchesAt(candidate, tag)) {
      closer = dollar;
      break;
    }
    // The "$" at Pos may open the closing tag: look again from it.
  }
  const int32_t from = FQuotedString ? open : contentStart;
  if (closer < 0) {  // unterminated: everything up to the end
    AddToLexem(from, Pos - from);
    return;
  }
  ++Pos;  // the closing "$"
  AddToLexem(from, (FQuotedString ? Pos : closer) - from);
}

void TParser::CheckDesiredText(int32_t Start, int32_t Len, bool IgnoreCase) {
  // The target is already in upper case, so with IgnoreCase only the text needs converting.
  // Comparing the lengths first spares most tokens the character loop.
  if (FDesiredLexem.IsEmpty() || Len != FDesiredLexem.Length()) return;
  for (int32_t i = 0; i < Len; ++i) {
    char16_t c = GetChar(Start + i);
    if (IgnoreCase) c = LX::AsciiUpper(c);
    if (c != FDesiredLexem[static_cast<std::size_t>(i)]) return;
  }
  FDesiredLexemFound = true;
}

void TParser::CheckDesiredString(const Sys::String& Text) {
  if (!FDesiredLexem.IsEmpty() && Text == FDesiredLexem) FDesiredLexemFound = true;
}

void TParser::RaiseUnknownSymbol(char16_t C) {
  throw Sys::Exception(Sys::Format(LX::SUnknownSymbol, Sys::IntToHex(static_cast<uint64_t>(C), 4), Sys::String(&C, 1)));
}

int32_t TParser::FindLexem(int32_t Position, int32_t Len, const TLexemList* Table) {
  if (!Table || Len <= 0) return -1;
  // The bucket holds only keys of exactly Len characters, so a comparison never has to deal with
  // one text being the beginning of another.
  const Sys::TList* bucket = Table->GetIndex(Len);
  if (!bucket) return -1;
  // Candidate text with a to z as A to Z; keys are compared the same way so
  // that they sort and match alike.
  char16_t shortBuf[32];
  std::unique_ptr<char16_t[]> longBuf;
  char16_t* candidate = shortBuf;
  if (Len > 32) {
    // The fixed buffer serves lexemes of up to 32 characters; only longer ones need an allocation.
    longBuf = std::make_unique<char16_t[]>(static_cast<std::size_t>(Len));
    candidate = longBuf.get();
  }
  for (int32_t i = 0; i < Len; ++i) candidate[i] = LX::AsciiUpper(GetChar(Position + i));
  int low = 0;
  int high = bucket->Count() - 1;
  // For "not" in the default keywords the bucket is rows 0 and 1. Row 0, AND, sorts lower, so low
  // becomes 1 and row 1 matches; its value is 30. The result is a row of the table, not a position
  // in the bucket.
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int item = static_cast<int>(reinterpret_cast<intptr_t>(bucket->Get(middle)));
    const Sys::String key = Table->GetKey(item);
    int cmp = 0;
    for (int32_t i = 0; i < Len && cmp == 0; ++i) {
      const char16_t k = LX::AsciiUpper(key[static_cast<std::size_t>(i)]);
      if (k != candidate[i]) cmp = k < candidate[i] ? -1 : 1;
    }
    if (cmp < 0) low = middle + 1;
    else if (cmp > 0) high = middle - 1;
    else return item;
  }
  return -1;
}

// ---- text access ----

char16_t TParser::GetCharOutsideBlock(int32_t Index) {
  // Zero stands for no character, but the text may contain a zero too, so callers decide about the
  // end by comparing the position with TextLength.
  if (Index < 1 || Index > TextLength || !FStream) return 0;
  if (Index < FBlockOffset) return GetStoredChar(Index);
  while (!FStreamEnded && int64_t{Index} >= int64_t{FBlockOffset} + FBlockSize) ReadNextBlock();
  // The reads above may have shortened TextLength from its estimate, so the index is checked again
  // before the block is accessed.
  const int64_t rel = int64_t{Index} - FBlockOffset;
  if (Index <= TextLength && rel >= 0 && rel < FBlockSize) return FCurrentBlock.Data()[rel];
  return 0;
}

char16_t TParser::GetStoredChar(int32_t Index) const {
  SYS_ASSERT_UNIT(LX::SAssertSource, Index >= 1, LX::SIndexBeforeBlocks);
  // Position 1 is the first character of the oldest block still held, not of the stream;
  // DropStoredBlocks keeps the positions in step with this.
  int32_t blockStart = 1;
  for (int i = 0; i < FStoredBlocks->Count(); ++i) {
    const int32_t size = FStoredBlocks->GetValue(i);
    if (Index < blockStart + size) return FStoredBlocks->GetKey(i)[static_cast<std::size_t>(Index - blockStart)];
    blockStart += size;
  }
  return 0;
}

Sys::String TParser::CopyText(int32_t Start, int32_t Count) {
  if (Count <= 0) return {};
  SYS_ASSERT_UNIT(LX::SAssertSource, Start >= 1, LX::SIndexBeforeBlocks);
  if (Start >= FBlockOffset) {
    const int32_t rel = Start - FBlockOffset;
    SYS_ASSERT_UNIT(LX::SAssertSource, int64_t{rel} + Count <= FBlockSize, LX::SRangeOutsideBlocks);
    // A range covering the whole block returns the block's own string instead of cutting out a
    // piece.
    if (rel == 0 && Count == FBlockSize) return FCurrentBlock;
    return Sys::String(FCurrentBlock.Data() + rel, static_cast<std::size_t>(Count));
  }
  // The range starts in a stored block: the tail of that block, the blocks
  // after it, then the head of the current block.
  WideStringBuilder text(Count);
  int32_t at = Start;
  int32_t left = Count;
  int32_t blockStart = 1;
  for (int i = 0; i < FStoredBlocks->Count() && left > 0; ++i) {
    const int32_t size = FStoredBlocks->GetValue(i);
    const int32_t blockEnd = blockStart + size;
    if (at < blockEnd) {
      // With a stored block of 10 and the current block starting at 11, a range of 5 from position
      // 9 takes 2 characters here; the remaining 3 come from the head of the current block.
      const int32_t take = std::min(left, blockEnd - at);
      text.Append(FStoredBlocks->GetKey(i), at - blockStart, take);
      at += take;
      left -= take;
    }
    blockStart = blockEnd;
  }
  if (left > 0) {
    SYS_ASSERT_UNIT(LX::SAssertSource, at == FBlockOffset && left <= FBlockSize, LX::SRangeOutsideBlocks);
    text.Append(FCurrentBlock, 0, left);
  }
  return text.ToString();
}

int64_t TParser::BytesToChars(int64_t Bytes) const noexcept {
  return FEncoding == Ferrin::Encoding::Unicode() ? Bytes / 2 : Bytes;
}

void TParser::SetTextLengthFromStream() noexcept {
  // TextLength is relative to the blocks held: a StreamLength of 100000 with an Offset of 65536
  // gives 34464. Positions are 32-bit, so a longer remainder is capped, and the cap moves on as
  // Offset grows.
  TextLength = static_cast<int32_t>(std::clamp<int64_t>(StreamLength - Offset, 0, INT32_MAX));
}

void TParser::MarkStreamEnd() noexcept {
  // From now on the length is known exactly: everything decoded so far.
  FStreamEnded = true;
  // Adds up the characters dropped, those in the stored blocks and those in the current one. With
  // Offset 0, FBlockOffset 65537 and 100 characters in the current block, that is 65636.
  StreamLength = Offset + (int64_t{FBlockOffset} - 1) + FBlockSize;
  SetTextLengthFromStream();
}

int64_t TParser::ReadStreamBytes(void* Buffer, int64_t Count) {
  // A stream may hand over fewer bytes than asked without being at its end;
  // ask again until the block is full or nothing more comes.
  int64_t total = 0;
  while (total < Count) {
    const int64_t got = FStream->Read(static_cast<uint8_t*>(Buffer) + total, Count - total);
    if (got <= 0) break;
    total += got;
  }
  return total;
}

void TParser::ReadNextBlock() {
  if (FStreamEnded || StreamBytesLeft() <= 0) {
    if (!FStreamEnded) MarkStreamEnd();
    return;
  }
  // The current block is kept for Back and for lexemes that cross the boundary. Before the first
  // read it is empty and is not stored.
  if (FBlockSize > 0) {
    FStoredBlocks->Add(FCurrentBlock, FBlockSize);
    FBlockOffset += FBlockSize;
  }
  FCurrentBlock = Sys::String();
  FBlockSize = 0;

  const int64_t want = std::min<int64_t>(LX::BlockBytes, StreamBytesLeft());
  Sys::String block;
  int64_t used = 0;
  bool exhausted = false;
  if (FEncoding == Ferrin::Encoding::Unicode()) {
    // Rounded up so that the buffer has room for an odd last byte.
    block.SetLength(static_cast<int>((want + 1) / 2));
    used = ReadStreamBytes(block.UniqueData(), want);
    exhausted = used < want;
    // An odd final byte holds no whole character and is dropped.
    block.SetLength(static_cast<int>(used / 2));
  } else {
    used = ReadStreamBytes(FTmpBuffer.Data(), want);
    exhausted = used < want;
    // The check applies only while more bytes are to come; at the end of the input an incomplete
    // character has no continuation and is decoded as it stands.
    if (FEncoding == Ferrin::Encoding::UTF8() && !exhausted && used < StreamBytesLeft()) {
      // A character cut by the block's end is read again with the next block.
      const int tail = Utf8TailLength(FTmpBuffer.Data(), static_cast<int>(used));
      // A tail as long as the whole read is not given back, because the parser would then read the
      // same bytes again without advancing.
      if (tail > 0 && tail < used) {
        FStream->Seek(-tail, Sys::TSeekOrigin::soCurrent);
        used -= tail;
      }
    }
    block = FEncoding->GetString(FTmpBuffer, 0, static_cast<int32_t>(used));
    // Replaces this block's one-per-byte estimate with the real count: 65536 bytes that decode to
    // 60000 characters lower StreamLength by 5536. The bytes given back above are already out of
    // used and stay in the estimate for the next block.
    StreamLength += block.Length() - used;
  }
  FStreamBytesRead += used;
  FCurrentBlock = block;
  FBlockSize = block.Length();
  if (exhausted || StreamBytesLeft() <= 0) MarkStreamEnd();
  else SetTextLengthFromStream();
}

void TParser::DropStoredBlocks() {
  // Keep the block holding OldPos and everything after it, so that Back and
  // the lexeme of the coming read stay reachable.
  int32_t removed = 0;
  while (FStoredBlocks->Count() > 0) {
    const int32_t size = FStoredBlocks->GetValue(0);
    // The block ends at position removed + size. With two blocks of 10 and OldPos 12, the first
    // goes (10 is below 12) and the second stays (20 is not).
    if (removed + size >= OldPos) break;
    FStoredBlocks->Delete(0);
    removed += size;
  }
  if (removed == 0) return;
  // Every position relative to the held blocks moves by the same amount, so the distances between
  // them, such as Pos from its line's start, are unchanged. A line start may fall below 1 when its
  // block is gone. OldOldPos is left alone, being counted from the start of the stream.
  Pos -= removed;
  OldPos -= removed;
  FCurrBegLine -= removed;
  FPrevBegLine -= removed;
  FBlockOffset -= removed;
  Offset += removed;
  SetTextLengthFromStream();
}

// ------------------------------------------------------ process-wide tables

TLexemList* DefaultSymbols() noexcept { return LX::GDefaultSymbols; }
TLexemList* DefaultKeywords() noexcept { return LX::GDefaultKeywords; }
TLexemList* ReducedSymbols() noexcept { return LX::GReducedSymbols; }
TLexemList* SQLKeywords() noexcept { return LX::GSQLKeywords; }
TClauseList* ClauseOrder() noexcept { return LX::GClauseOrder; }

void InitParserUnit() {
  // A repeated call does nothing. There is no lock here, so the first call must not run at the
  // same time as another.
  if (LX::GDefaultSymbols) return;
  try {
    LX::GDefaultSymbols = LX::MakeDefaultSymbols();
    LX::GDefaultKeywords = MakeLexemList(LX::DefaultKeywordEntries);
    LX::GReducedSymbols = MakeLexemList(LX::ReducedSymbolEntries);
    LX::GSQLKeywords = MakeLexemList(LX::SQLKeywordEntries);
    LX::GClauseOrder = new TClauseList;
    for (const int32_t code : LX::ClauseOrderCodes) LX::GClauseOrder->Add(code);
  } catch (...) {
    // Frees the tables already made and sets the pointers back to null, so a failed start leaves
    // no partial set and the call can be repeated.
    FinalizeParserUnit();
    throw;
  }
}

// Parsers keep plain pointers to these tables from InitDefaults on, so none may still be reading
// when they are freed. With the pointers set to null, InitParserUnit can build the tables again.
void FinalizeParserUnit() {
  Sys::FreeAndNil(LX::GClauseOrder);
  Sys::FreeAndNil(LX::GSQLKeywords);
  Sys::FreeAndNil(LX::GReducedSymbols);
  Sys::FreeAndNil(LX::GDefaultKeywords);
  Sys::FreeAndNil(LX::GDefaultSymbols);
}

}  // namespace Ferrin
