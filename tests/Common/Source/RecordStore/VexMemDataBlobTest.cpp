// Blobs and their data objects: the piece chain, rollback, text forms, line
// ends, streams, and a randomized run against a plain byte-string model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "Sys.Streams.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;

namespace {

// Owns one reference to a shared object for a test's scope.
template <class T>
class TOwned {
 public:
  // Takes over the reference that p already carries and adds none, so it fits objects fresh from
  // Make or Clone.
  explicit TOwned(T* p) : FPtr(p) {}
  ~TOwned() {
    if (FPtr) FPtr->Release();
  }
  // A copy would release the same reference twice.
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  T* operator->() const { return FPtr; }
  T* Get() const { return FPtr; }

 private:
  T* FPtr;
};

// Returns the owner without copying it, which is why this works although the copy constructor is
// deleted.
TOwned<TBlob> NewBlob(bool unicode = false) { return TOwned<TBlob>(Sys::Make<TBlob>(unicode)); }

// Reads through the blob rather than its pieces, so the result follows UseRollback and holds the
// uncompressed bytes.
std::string Content(TBlob* blob) {
  const Sys::TBytes b = blob->AsBytes();
  return std::string(reinterpret_cast<const char*>(b.Data()), b.size());
}

void Put(TBlob* blob, int32_t pos, const std::string& s) { blob->Write(pos, int32_t(s.size()), s.data()); }

// The Used bytes of each piece, in chain order.
std::vector<int32_t> PieceUse(TKSBlobData* data) {
  std::vector<int32_t> use;
  // Pieces with nothing in use are listed too, as 0, so the tests can see whether they were kept
  // or dropped.
  for (TPieceHeader* p = data->FirstPiece(); p; p = p->Next) use.push_back(p->Used);
  return use;
}

// Builds content from pieces laid out as given (one piece per string).
void SetPieces(TBlob* blob, const std::vector<std::string>& pieces) {
  blob->Clear();
  for (const std::string& s : pieces) {
    // AllocPiece refuses a size of 0, so an empty string becomes a piece of size 1 with no byte in
    // use.
    TPieceHeader* p = blob->AllocPiece(std::max<int32_t>(int32_t(s.size()), 1));
    std::memcpy(PieceData(p), s.data(), s.size());
    p->Used = int32_t(s.size());
    blob->AppendPiece(p);
  }
}

// Checks the chain's invariants; returns the content size it holds.
int32_t CheckChain(TKSBlobData* data) {
  int64_t size = 0;
  const TPieceHeader* prev = nullptr;
  for (TPieceHeader* p = data->FirstPiece(); p; p = p->Next) {
    // Each piece points back to the data object that holds it, so a chain handed to another object
    // needs these pointers rewritten.
    EXPECT_EQ(p->Blob, data);
    EXPECT_EQ(p->Prev, prev);
    EXPECT_GT(p->Size, 0);
    // Used may be 0, since truncation leaves emptied pieces in the chain, but a piece without any
    // room is not allowed.
    EXPECT_GE(p->Used, 0);
    EXPECT_LE(p->Used, p->Size);
    size += p->Used;
    prev = p;
  }
  return int32_t(size);
}

template <class E, class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    const std::string msg = e.Message().ToUtf8();
    // Cuts off the source position that some messages end with. If the marker is absent, find
    // returns npos and the whole message stays.
    return msg.substr(0, msg.find(" (VexMemData"));
  }
  // Stands for a call that raised nothing. An exception of a type other than E is not caught here
  // and fails the test by itself.
  return "no error";
}

// Restores the piece-size defaults after a test that shrinks them.
class TPieceDefaults {
 public:
  // The member initializers of FPiece and FLarge run before this body, so they hold the old
  // defaults by the time these are overwritten.
  TPieceDefaults(int32_t piece, int32_t large) {
    DefaultPieceSize = piece;
    DefaultLargePieceSize = large;
  }
  ~TPieceDefaults() {
    DefaultPieceSize = FPiece;
    DefaultLargePieceSize = FLarge;
  }

 private:
  int32_t FPiece = DefaultPieceSize;
  int32_t FLarge = DefaultLargePieceSize;
};

// Switches the ANSI code page for one scope. FSaved is read before the body sets the new page, and
// the destructor puts it back even when a test leaves early.
class TAnsiCodePage {
 public:
  explicit TAnsiCodePage(uint16_t cp) : FSaved(Sys::AnsiCodePage()) { Sys::SetAnsiCodePage(cp); }
  ~TAnsiCodePage() { Sys::SetAnsiCodePage(FSaved); }

 private:
  uint16_t FSaved;
};

// ---- the model's line ends and text forms

uint16_t UnitAt(const std::string& s, std::size_t i, int w) {
  // Two-byte units are read low byte first. The caller must make sure that byte i + 1 exists.
  return w == 1 ? uint8_t(s[i]) : uint16_t(uint8_t(s[i]) | (uint8_t(s[i + 1]) << 8));
}

std::string Unit(uint16_t u, int w) {
  return w == 1 ? std::string(1, char(u)) : std::string{char(u & 0xFF), char(u >> 8)};
}

// Reference version of AddCR (add true) and RemoveCR (add false) for units of w bytes. Adding
// turns a lone LF into CR LF and keeps existing pairs; removing turns pairs into LF. A lone CR
// stays in both directions.
std::string LineEnds(const std::string& s, int w, bool add) {
  std::string out;
  std::size_t i = 0;
  for (; i + w <= s.size(); i += w) {
    const uint16_t u = UnitAt(s, i, w);
    // The length test comes before the look at the next unit, so a CR at the very end is not taken
    // for half of a pair.
    const bool pair = u == 0x0D && i + 2 * w <= s.size() && UnitAt(s, i + w, w) == 0x0A;
    if (pair) {
      out += add ? Unit(0x0D, w) + Unit(0x0A, w) : Unit(0x0A, w);
      // Skips the LF of the pair, which would otherwise be handled again as a lone one.
      i += w;
    } else if (add && u == 0x0A) {
      out += Unit(0x0D, w) + Unit(0x0A, w);
    } else {
      out += Unit(u, w);
    }
  }
  // With two-byte units an odd last byte is left over by the loop and is passed on unchanged.
  return out + s.substr(i);
}

Sys::String TextOf(const std::string& bytes, bool unicode) {
  if (!unicode) return Encoding::ANSI()->GetWideString(Sys::TBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // Rounds up, so three bytes give two units and the missing high byte of the last one is zero.
  std::u16string units((bytes.size() + 1) / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), bytes.size());
  return Sys::String(units);
}

std::string BytesOf(const Sys::String& text, bool unicode) {
  // Two bytes for each unit, without the terminating zero.
  if (unicode) return std::string(reinterpret_cast<const char*>(text.c_str()), text.size() * 2);
  const Sys::TBytes b = Encoding::ANSI()->GetBytes(text);
  return std::string(reinterpret_cast<const char*>(b.Data()), b.size());
}

}  // namespace

// ---------------------------------------------------------------- basics

TEST(VexMemDataBlobTest, NewBlobIsNullUntilAWriteEvenOfNothing) {
  auto blob = NewBlob();
  EXPECT_TRUE(blob->IsNull());
  EXPECT_TRUE(blob->IsEmpty());
  EXPECT_EQ(blob->Size(), 0);
  // Null and empty are separate states: writing zero bytes ends the null state, and only Clear
  // brings it back here.
  blob->Write(0, 0, "");
  EXPECT_FALSE(blob->IsNull());
  EXPECT_TRUE(blob->IsEmpty());
  Put(blob.Get(), 0, "abc");
  blob->Clear();
  EXPECT_TRUE(blob->IsNull());
}

TEST(VexMemDataBlobTest, WritesNeverLeaveGapsAndReadsStopAtTheEnd) {
  auto blob = NewBlob();
  Put(blob.Get(), 0, "hello");
  // Position 50 lies past the end, so the text is appended at 5 instead of leaving a gap.
  Put(blob.Get(), 50, " world");
  EXPECT_EQ(Content(blob.Get()), "hello world");
  char buf[32] = {};
  // A count of 0 asks for everything from the position on.
  EXPECT_EQ(blob->Read(6, 0, buf), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(blob->Read(11, 0, buf), 0);
  EXPECT_EQ(blob->Read(40, 3, buf), 0);
  EXPECT_EQ(blob->Read(9, 10, buf), 2);
  EXPECT_EQ(std::string(buf, 2), "ld");
  // Replaces the last "o" and the three bytes after it, inside the existing content, so the size
  // stays 11.
  Put(blob.Get(), 4, "O, W");
  EXPECT_EQ(Content(blob.Get()), "hellO, Wrld");
}

TEST(VexMemDataBlobTest, TruncateKeepsPiecesWhoseSpareRoomLaterWritesFill) {
  auto blob = NewBlob();
  Put(blob.Get(), 0, "0123456789");
  blob->Truncate(5);
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{5}));
  // The three bytes fit into the room that the cut left in the piece, so no second piece appears.
  Put(blob.Get(), 5, "abc");
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{8}));
  EXPECT_EQ(Content(blob.Get()), "01234abc");

  blob->Truncate(5);
  // Growing reuses the same room, where "abc" was stored before the cut. It must be filled with
  // zeros, or the old bytes would reappear.
  blob->SetSize(8);
  EXPECT_EQ(Content(blob.Get()), std::string("01234\0\0\0", 8));
  Put(blob.Get(), 5, "xyz");
  EXPECT_EQ(blob->Size(), 8);
  EXPECT_EQ(Content(blob.Get()), "01234xyz");

  // Pieces after the cut keep their room; appends fill them in turn.
  SetPieces(blob.Get(), {"ab", "cd", "ef"});
  // The cut falls inside the second piece, which keeps one byte, and the third keeps none but
  // stays in the chain.
  blob->Truncate(3);
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{2, 1, 0}));
  Put(blob.Get(), 3, "XYZ");
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{2, 2, 2}));
  EXPECT_EQ(Content(blob.Get()), "abcXYZ");
}

TEST(VexMemDataBlobTest, NewPiecesTakeTheRequestUpToTheLargerPieceSize) {
  auto blob = NewBlob();
  blob->SetPieceSize(4);
  // A value below the piece size does not take effect: the larger size reads back as 4.
  blob->SetLargePieceSize(3);
  EXPECT_EQ(blob->LargePieceSize(), 4);
  Put(blob.Get(), 0, "abcdefghij");
  // Ten bytes are split at the limit of 4, and the last piece is made for the 2 remaining bytes.
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{4, 4, 2}));
  blob->Clear();
  Put(blob.Get(), 0, "xy");
  Put(blob.Get(), 2, "z");
  // The first piece was made for exactly two bytes and is full, so the next byte needs a piece of
  // its own.
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{2, 1}));
}

TEST(VexMemDataBlobTest, DefragPacksSmallPiecesAndKeepsLargeOnes) {
  auto blob = NewBlob();
  SetPieces(blob.Get(), {"abcdef", "", "g", "hi", "jklmnop", "q"});
  // After the first piece, 1 + 2 + 7 + 1 = 11 bytes remain, which are repacked as 5, 5 and 1.
  blob->Defrag(5);
  EXPECT_EQ(Content(blob.Get()), "abcdefghijklmnopq");
  // The first piece is large enough; the rest go into pieces of at least 5.
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{6, 5, 5, 1}));
  CheckChain(blob->GetData());
  // With 0 the whole content goes into one piece of exactly its size.
  blob->Defrag(0);
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{17}));
  EXPECT_EQ(blob->FirstPiece()->Size, 17);

  SetPieces(blob.Get(), {"", "ab", "", "", ""});
  blob->Defrag(100);
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{2}));
  SetPieces(blob.Get(), {"", ""});
  blob->Defrag(0);
  // Without any content no piece is left at all.
  EXPECT_EQ(blob->FirstPiece(), nullptr);
}

TEST(VexMemDataBlobTest, CompressShrinksPiecesAndDropsEmptyOnes) {
  auto blob = NewBlob();
  SetPieces(blob.Get(), {"abc", "", "de"});
  // Drops the "c" and leaves one spare byte, which Compress then has to give up.
  blob->GetData()->FirstPiece()->Used = 2;
  blob->Compress();
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(blob->FirstPiece()->Size, 2);
  EXPECT_EQ(Content(blob.Get()), "abde");
}

TEST(VexMemDataBlobTest, CopyToHandsTheChainOverAndKeepsOneFreshPiece) {
  auto blob = NewBlob();
  SetPieces(blob.Get(), {"ab", "cd"});
  TOwned<TKSBlobData> copy(Sys::Make<TKSBlobData>());
  // Earlier content of the target, which the handover must replace.
  copy->Write(0, 3, "old");
  TPieceHeader* first = blob->FirstPiece();
  blob->GetData()->CopyTo(copy.Get());
  // The same pointer shows that the chain itself moved and was not copied.
  EXPECT_EQ(copy->FirstPiece(), first);
  EXPECT_EQ(CheckChain(copy.Get()), 4);
  // The source still holds the content, now as a copy in a single new piece.
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{4}));
  EXPECT_EQ(CheckChain(blob->GetData()), 4);
  char buf[4];
  copy->Read(0, 4, buf);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_FALSE(copy->IsNull());
}

// ---------------------------------------------------------------- line ends

TEST(VexMemDataBlobTest, LineEndsConvertAcrossPieceBoundaries) {
  struct Case {
    std::vector<std::string> pieces;
    std::string added;
  };
  const Case cases[] = {
      {{"a\nb\r\nc"}, "a\r\nb\r\nc"},
      {{"a\r", "\nb"}, "a\r\nb"},          // a pair split over two pieces
      {{"\r"}, "\r"},                      // a lone CR stays
      {{"x\ry"}, "x\ry"},
      {{"\n", "\n", "\r"}, "\r\n\r\n\r"},
      {{"", "\r\n", "", "\n"}, "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    auto blob = NewBlob();
    blob->SetPieceSize(3);
    SetPieces(blob.Get(), c.pieces);
    blob->AddCR();
    EXPECT_EQ(Content(blob.Get()), c.added);
    CheckChain(blob->GetData());
    // The first case starts as one piece of six bytes, so this also shows that the conversion
    // built new pieces within the limit.
    for (TPieceHeader* p = blob->FirstPiece(); p; p = p->Next) EXPECT_LE(p->Size, 3);
    std::string all;
    for (const std::string& s : c.pieces) all += s;
    blob->RemoveCR();
    EXPECT_EQ(Content(blob.Get()), LineEnds(c.added, 1, false));
    // Checks the model function against the handwritten table, because the randomized test depends
    // on it.
    EXPECT_EQ(LineEnds(all, 1, true), c.added);
  }
  auto blob = NewBlob();
  Put(blob.Get(), 0, "a\r\nb\r\nc");
  blob->RemoveCR();
  EXPECT_EQ(Content(blob.Get()), "a\nb\nc");
}

TEST(VexMemDataBlobTest, UnicodeLineEndsWorkOnCodeUnitsThatMayStraddlePieces) {
  auto blob = NewBlob(true);
  blob->SetPieceSize(5);
  // Stored low byte first, the unit 0x0A0D has the bytes 0D 0A. A scan by bytes would take it for
  // a line end, while a scan by units must leave it alone.
  const std::string text = BytesOf(u"a\nb\r\n\u0a0d\u0d0a\r", true);
  // Odd piece sizes split code units between pieces.
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < text.size(); i += 3) pieces.push_back(text.substr(i, 3));
  SetPieces(blob.Get(), pieces);
  blob->AddCR();
  EXPECT_EQ(blob->AsString(), u"a\r\nb\r\n\u0a0d\u0d0a\r");
  blob->RemoveCR();
  EXPECT_EQ(blob->AsString(), u"a\nb\n\u0a0d\u0d0a\r");
  CheckChain(blob->GetData());
}

// ---------------------------------------------------------------- rollback

TEST(VexMemDataBlobTest, CancelRestoresAndUseRollbackShowsTheSavedContent) {
  auto blob = NewBlob();
  Put(blob.Get(), 0, "before");
  // From here on the first change saves a copy of the content, which Cancel can restore and Commit
  // drops.
  blob->EnableRollback();
  Put(blob.Get(), 0, "AFTER!");
  EXPECT_TRUE(blob->CanRollback());
  // Only switches which content is read; the changed content is still there when the switch is
  // turned off.
  blob->SetUseRollback(true);
  EXPECT_TRUE(blob->UseRollback());
  EXPECT_EQ(Content(blob.Get()), "before");
  blob->SetUseRollback(false);
  EXPECT_EQ(Content(blob.Get()), "AFTER!");
  blob->Cancel();
  EXPECT_EQ(Content(blob.Get()), "before");
  EXPECT_FALSE(blob->CanRollback());

  Put(blob.Get(), 6, " and after");
  blob->Commit();
  EXPECT_FALSE(blob->CanRollback());
  EXPECT_EQ(Content(blob.Get()), "before and after");
  // Nothing to go back to: Cancel keeps the content.
  blob->Cancel();
  EXPECT_EQ(Content(blob.Get()), "before and after");

  // Commit and Cancel while the rollback copy is shown.
  blob->Truncate(3);
  blob->SetUseRollback(true);
  // Restores the saved content and also ends the rollback view.
  blob->Cancel();
  EXPECT_FALSE(blob->UseRollback());
  EXPECT_EQ(Content(blob.Get()), "before and after");
  blob->Truncate(2);
  blob->SetUseRollback(true);
  // Keeps the truncated content, although the saved one was on view at the time.
  blob->Commit();
  EXPECT_EQ(Content(blob.Get()), "be");
}

TEST(VexMemDataBlobTest, RollbackNeedsCachedModeAndSizeChangesTakeNoCopy) {
  auto blob = NewBlob();
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { blob->SaveRollback(); }), "Blob must be in cached mode");
  blob->EnableRollback();
  // In contrast to Write, a change of size alone saves no copy, so Cancel could not undo it.
  blob->SetSize(4);
  EXPECT_FALSE(blob->CanRollback());
  // Clearing a null blob takes no copy either.
  auto nullBlob = NewBlob();
  nullBlob->EnableRollback();
  nullBlob->Clear();
  EXPECT_FALSE(nullBlob->CanRollback());
  // This write does save a copy, and the copy remembers the null state, so Cancel makes the blob
  // null again.
  nullBlob->Write(0, 0, "");
  nullBlob->Cancel();
  EXPECT_TRUE(nullBlob->IsNull());
}

TEST(VexMemDataBlobTest, ClonesShareTheDataObject) {
  auto blob = NewBlob(true);
  blob->SetAsString(u"shared");
  TOwned<TBlob> clone(blob->Clone());
  EXPECT_TRUE(clone->IsUnicode());
  EXPECT_EQ(clone->GetData(), blob->GetData());
  // One reference is held by each blob, and a write through either of them is seen by both.
  EXPECT_EQ(blob->GetData()->RefCount(), 2);
  clone->SetAsString(u"changed");
  EXPECT_EQ(blob->AsString(), u"changed");

  blob->EnableRollback();
  blob->SetAsString(u"new");
  // The clone is made on the saved content, while the original goes on showing its current one.
  TOwned<TBlob> old(blob->Clone(true));
  EXPECT_EQ(old->AsString(), u"changed");
  EXPECT_FALSE(blob->UseRollback());
  // With the second argument false the clone does not share the data and starts out null.
  TOwned<TBlob> empty(blob->Clone(false, false));
  EXPECT_TRUE(empty->IsNull());

  TOwned<TCompressedBlob> compressed(Sys::Make<TCompressedBlob>(false));
  TOwned<TBlob> plain(compressed->Clone());
  // A clone of a compressed blob is a plain TBlob, not an object of the derived class.
  EXPECT_EQ(plain->ClassType(), TBlob::StaticClass());
}

TEST(VexMemDataBlobTest, SharedObjectsTravelInByReferenceVariants) {
  TOwned<TKSBlobData> data(Sys::Make<TKSBlobData>());
  EXPECT_EQ(TSharedObject::FromVariant(data->ToVariant()), data.Get());
  // An empty Variant, a Null and a nil reference all stand for no object and raise nothing.
  EXPECT_EQ(TSharedObject::FromVariant(Sys::Variant()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(Sys::Variant::Null()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(Sys::Variant::FromPointer(nullptr)), nullptr);
  // A Variant that holds no reference fails an assertion, whereas a reference to an object of
  // another class raises an ordinary exception.
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([] { TSharedObject::FromVariant(Sys::Variant(int32_t(5))); }),
            "Assertion failure");
  Sys::TObject other;
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { TSharedObject::FromVariant(Sys::Variant::FromPointer(&other)); }),
            "Invalid SharedObject");
  EXPECT_EQ(data->GCHandle(), data.Get());
  data->AddRef();
  EXPECT_EQ(data->RefCount(), 2);
  data->Release();
  EXPECT_EQ(data->RefCount(), 1);
  data->CheckValid();
}

// ---------------------------------------------------------------- text forms

TEST(VexMemDataBlobTest, TextFormsConvertBetweenAnsiAndUnicode) {
  auto blob = NewBlob();
  blob->SetAsString(u"caf\u00e9 \u20ac");
  EXPECT_EQ(Content(blob.Get()), "caf\xe9 \x80");
  EXPECT_EQ(blob->AsAnsiString(), Sys::AnsiString("caf\xe9 \x80"));
  // Changing the form converts the content: six single-byte characters become six units, or 12
  // bytes.
  blob->SetIsUnicode(true);
  EXPECT_EQ(blob->Size(), 12);
  EXPECT_EQ(blob->AsString(), u"caf\u00e9 \u20ac");
  EXPECT_EQ(blob->AsAnsiString(), Sys::AnsiString("caf\xe9 \x80"));
  // The text is widened on the way in, since the blob is in its Unicode form at this point.
  blob->SetAsAnsiString(Sys::AnsiString("\xe9t\xe9"));
  EXPECT_EQ(blob->AsString(), u"\u00e9t\u00e9");
  blob->SetIsUnicode(false);
  EXPECT_EQ(Content(blob.Get()), "\xe9t\xe9");

  auto empty = NewBlob();
  // With no content to convert only the form changes, and the blob stays null.
  empty->SetIsUnicode(true);
  EXPECT_TRUE(empty->IsUnicode());
  EXPECT_TRUE(empty->IsNull());
}

TEST(VexMemDataBlobTest, OddUnicodeContentReadsItsLastUnitWithAZeroHighByte) {
  auto blob = NewBlob(true);
  // The three bytes 41 00 42 make one full unit and half of another.
  Put(blob.Get(), 0, std::string("A\0B", 3));
  const Sys::WideString text = blob->AsWideString();
  ASSERT_EQ(text.Length(), 2);
  EXPECT_EQ(text[0], u'A');
  EXPECT_EQ(text[1], u'B');
}

TEST(VexMemDataBlobTest, SizesAndPositionsInTheOtherFormFollowTheCodePage) {
  auto uni = NewBlob(true);
  uni->SetAsString(u"a\u3042b");
  auto ansi = NewBlob();
  // Under the code page in force here each of the three characters counts as one byte.
  EXPECT_EQ(uni->GetSizeAnsi(), 3);
  // The argument is a position in the ANSI text and the result a byte position in the Unicode
  // content, so character 2 is found at byte 4.
  EXPECT_EQ(uni->TranslatePositionToAnsi(2), 4);
  {
    // In code page 932 the middle character takes two bytes, so the ANSI text has 1 + 2 + 1 = 4
    // bytes and the Unicode text 6.
    TAnsiCodePage cp(932);
    ansi->SetAsAnsiString(Sys::StringToAnsi(u"a\u3042b"));
    EXPECT_EQ(ansi->Size(), 4);
    EXPECT_EQ(uni->GetSizeAnsi(), 4);
    EXPECT_EQ(ansi->GetSizeUni(), 6);
    struct Case {
      int32_t position;
      int32_t translated;  // -1: invalid
    };
    // Position 2 falls between the two bytes of the middle character and has no counterpart.
    // Position 4 is the end, which is still valid, and 5 lies beyond it.
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{2, -1}, Case{3, 4}, Case{4, 6}, Case{5, -1}}) {
      if (c.translated < 0)
        EXPECT_EQ(MessageOf<Sys::Exception>([&] { uni->TranslatePositionToAnsi(c.position); }),
                  "Invalid BLOB position")
            << c.position;
      else
        EXPECT_EQ(uni->TranslatePositionToAnsi(c.position), c.translated) << c.position;
    }
    // The way back: byte 3 splits a UTF-16 unit, byte 6 is the end and byte 8 lies beyond it.
    for (const Case& c : {Case{0, 0}, Case{2, 1}, Case{3, -1}, Case{4, 3}, Case{6, 4}, Case{8, -1}}) {
      if (c.translated < 0)
        EXPECT_EQ(MessageOf<Sys::Exception>([&] { ansi->TranslatePositionToUni(c.position); }),
                  "Invalid BLOB position")
            << c.position;
      else
        EXPECT_EQ(ansi->TranslatePositionToUni(c.position), c.translated) << c.position;
    }
  }
  // The former code page is back, so the same four bytes now count as four characters, or 8 bytes
  // in Unicode.
  EXPECT_EQ(ansi->GetSizeUni(), 8);
  EXPECT_EQ(ansi->TranslatePositionToUni(6), 3);
  // Asking for the form that the blob already has is a wrong call and fails an assertion.
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] { ansi->GetSizeAnsi(); }), "Assertion failure");
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] { uni->TranslatePositionToUni(0); }), "Assertion failure");
}

// ---------------------------------------------------------------- streams

TEST(VexMemDataBlobTest, StreamsAndFilesCarryTheContentInPieceSizedChunks) {
  auto blob = NewBlob();
  blob->SetPieceSize(4);
  blob->SetLargePieceSize(4);
  Sys::TStringStream source(u"stream content");
  // Loading has to start at the beginning of the stream, whatever its position.
  source.SetPosition(5);
  blob->LoadFromStream(&source);
  EXPECT_EQ(Content(blob.Get()), "stream content");
  EXPECT_EQ(PieceUse(blob->GetData()), (std::vector<int32_t>{4, 4, 4, 2}));

  Sys::TMemoryStream target;
  // Longer than the blob's content, so saving must also cut the stream to 14 bytes.
  target.Write("old text that is longer", 23);
  blob->SaveToStream(&target);
  EXPECT_EQ(target.Size(), 14);
  EXPECT_EQ(std::string(static_cast<const char*>(target.Memory()), 14), "stream content");

  TestSupport::TTempFolder folder;
  const Sys::String file = folder.File("blob.bin");
  blob->SaveToFile(file);
  auto loaded = NewBlob();
  loaded->LoadFromFile(file);
  EXPECT_EQ(Content(loaded.Get()), "stream content");

  Sys::TMemoryStream empty;
  loaded->LoadFromStream(&empty);
  // Loading nothing replaces the old content and leaves the blob null, not merely empty.
  EXPECT_TRUE(loaded->IsNull());
}

TEST(VexMemDataBlobTest, AssignCopiesFormAndContent) {
  auto source = NewBlob(true);
  source->SetAsString(u"assigned");
  auto blob = NewBlob();
  Put(blob.Get(), 0, "previous content");
  blob->Assign(source.Get());
  EXPECT_TRUE(blob->IsUnicode());
  EXPECT_EQ(blob->AsString(), u"assigned");
  // Assign makes a copy in its own data object, unlike Clone, which shares one.
  EXPECT_NE(blob->GetData(), source->GetData());
  // Assigning a blob to itself must not clear the content before reading it.
  blob->Assign(blob.Get());
  EXPECT_EQ(blob->AsString(), u"assigned");
}

TEST(VexMemDataBlobTest, DestroyedBlobsAndPieceOwnershipAreChecked) {
  // Held as a plain pointer because the test begins the destruction by hand and then deletes the
  // object itself.
  TBlob* blob = Sys::Make<TBlob>(false);
  blob->AddRef();
  blob->Release();
  EXPECT_EQ(blob->RefCount(), 1);
  blob->BeforeDestruction();  // as destruction begins
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { blob->Write(0, 1, "x"); }), "Invalid BLOB");
  delete blob;

  auto a = NewBlob();
  auto b = NewBlob();
  Put(a.Get(), 0, "abc");
  // A piece belongs to one data object, and another blob may neither delete nor append it.
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] { b->DeletePiece(a->FirstPiece()); }), "Assertion failure");
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] { b->AppendPiece(a->FirstPiece()); }), "Assertion failure");
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] { a->AllocPiece(0); }), "Assertion failure");
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] { a->SetData(nullptr); }), "Assertion failure");
  TPieceHeader* piece = a->AllocPiece(8);
  // A new size of 0 frees the piece and sets the caller's pointer to null.
  a->ReallocPiece(piece, 0);
  EXPECT_EQ(piece, nullptr);
}

// ---------------------------------------------------------------- model

// Random operations on a blob with tiny pieces, each checked against a
// plain byte string and the rules of null, cached mode and rollback. Every
// other run uses a compressed blob, compressed and uncompressed at random.
TEST(VexMemDataBlobTest, RandomOperationsMatchAByteStringModel) {
  // Tiny pieces make most contents span several of them, so the operations keep meeting piece
  // boundaries.
  TPieceDefaults defaults(3, 5);
  int compressedSteps = 0;  // steps that ended with compressed content
  for (uint32_t seed = 1; seed <= 32; ++seed) {
    // The generator is seeded with the run number, so the seed and step in a failure message are
    // enough to repeat it.
    std::mt19937 rng(seed);
    // Both ends are included. The plain remainder gives the same numbers with every standard
    // library, which the standard distributions do not promise.
    const auto rnd = [&](int lo, int hi) { return int(rng() % uint32_t(hi - lo + 1)) + lo; };
    const auto randomBytes = [&](int n) {
      // Runs of letters, line ends and zero bytes: compressible once long.
      static const char alphabet[] = "ab\r\n\r\nxyz\0\x80\xe9";
      // Appends runs of one to six equal bytes. The index limit of sizeof - 2 leaves out the
      // literal's closing zero but keeps the zero byte inside it.
      std::string s;
      while (int(s.size()) < n) s.append(std::size_t(rnd(1, 6)), alphabet[rnd(0, int(sizeof alphabet) - 2)]);
      s.resize(std::size_t(n));
      return s;
    };

    // Seeds 2 and 3 of every four use the compressed class, and even seeds are Unicode, so both
    // classes run in both forms. This pointer does not own the blob; it is null for the plain
    // class.
    TCompressedBlob* compressed = seed % 4 >= 2 ? Sys::Make<TCompressedBlob>(seed % 2 == 0) : nullptr;
    TOwned<TBlob> blob(compressed ? compressed : Sys::Make<TBlob>(seed % 2 == 0));
    // The expected state. The null flags are kept apart from the bytes, because a null and an
    // empty blob both have an empty string here.
    struct {
      std::string data;
      bool isNull = true;
      bool unicode = false;
      bool cached = false;
      bool hasRollback = false;
      std::string rollback;
      bool rollbackNull = false;
    } m;
    m.unicode = blob->IsUnicode();
    // Saves only the state before the first change; later changes keep that copy until Commit or
    // Cancel.
    const auto prepare = [&] {
      if (m.cached && !m.hasRollback) {
        m.hasRollback = true;
        m.rollback = m.data;
        m.rollbackNull = m.isNull;
      }
    };
    const auto modelClear = [&] {
      // Clearing a blob that is already null changes nothing and so saves no copy.
      if (!(m.isNull && m.data.empty())) prepare();
      m.data.clear();
      m.isNull = true;
    };
    const auto modelWrite = [&](std::size_t pos, const std::string& s) {
      prepare();
      m.isNull = false;
      pos = std::min(pos, m.data.size());
      // Overwrites what exists and appends the rest: four bytes at position 4 of five replace one
      // byte and add three.
      m.data.replace(pos, std::min(s.size(), m.data.size() - pos), s);
    };

    for (int step = 0; step < 400; ++step) {
      const int size = int(m.data.size());
      std::string what;
      // Cases 18 to 20 use the compressed pointer, so they are drawn only when it is set.
      switch (rnd(0, compressed ? 20 : 17)) {
        case 0:
        case 1:
        case 2: {
          const int pos = rnd(0, size + 3);
          const std::string s = randomBytes(rnd(0, 40));
          what = "Write";
          blob->Write(pos, int32_t(s.size()), s.data());
          modelWrite(std::size_t(pos), s);
          break;
        }
        case 3: {
          const int pos = rnd(0, size + 2);
          const int count = rnd(0, 12);
          what = "Read";
          // Large enough for a read of the whole content, which a count of 0 asks for.
          std::string buf(std::size_t(size) + 20, '?');
          const int32_t n = blob->Read(pos, count, buf.data());
          const std::string expected = pos >= size ? "" : m.data.substr(std::size_t(pos), count ? std::size_t(count) : std::string::npos);
          EXPECT_EQ(buf.substr(0, std::size_t(n)), expected) << "seed " << seed << " step " << step;
          break;
        }
        case 4: {
          // Three times out of four the cut stays within the last ten bytes, so that the content
          // can grow long. Sizes past the end are tried too and must change nothing.
          const int n = rnd(0, 3) == 0 ? rnd(0, size) : rnd(std::max(0, size - 10), size + 2);
          what = "Truncate";
          blob->Truncate(n);
          // The copy is saved even when the cut removes nothing.
          prepare();
          if (n < size) m.data.resize(std::size_t(n));
          break;
        }
        case 5: {
          const int n = rnd(std::max(0, size - 10), size + 8);
          what = "SetSize";
          // Compressed content takes no other size.
          if (compressed) compressed->SetCompressed(false);
          blob->SetSize(n);
          // There is no call of prepare here, since SetSize saves no copy.
          m.data.resize(std::size_t(n), '\0');
          break;
        }
        case 6:
          what = "Defrag";
          // Defrag and Compress change only the layout of the pieces, so the model stays as it is.
          blob->Defrag(rnd(0, 8));
          break;
        case 7:
          what = "Compress";
          blob->Compress();
          break;
        case 8:
          what = "AddCR";
          blob->AddCR();
          // The conversion saves a copy even if it finds no line end to change.
          prepare();
          m.data = LineEnds(m.data, m.unicode ? 2 : 1, true);
          break;
        case 9:
          what = "RemoveCR";
          blob->RemoveCR();
          prepare();
          m.data = LineEnds(m.data, m.unicode ? 2 : 1, false);
          break;
        case 10: {
          what = "SetIsUnicode";
          blob->SetIsUnicode(!m.unicode);
          if (!m.data.empty()) {
            // The text must be taken before modelClear empties the bytes it is read from.
            const Sys::String text = TextOf(m.data, m.unicode);
            modelClear();
            modelWrite(0, BytesOf(text, !m.unicode));
          }
          m.unicode = !m.unicode;
          break;
        }
        case 11:
          what = "EnableRollback";
          blob->EnableRollback();
          m.cached = true;
          break;
        case 12:
          what = "Commit";
          blob->Commit();
          // The content stays and cached mode stays on, so the next change saves a new copy.
          m.hasRollback = false;
          break;
        case 13:
          what = "Cancel";
          blob->Cancel();
          if (m.hasRollback) {
            // Bytes and null state go back, but the text form does not: m.unicode keeps its
            // current value.
            m.data = m.rollback;
            m.isNull = m.rollbackNull;
            m.hasRollback = false;
          }
          break;
        case 14:
          what = "UseRollback";
          blob->SetUseRollback(true);
          // Without a saved copy the rollback view shows the current content.
          EXPECT_EQ(Content(blob.Get()), m.hasRollback ? m.rollback : m.data) << "seed " << seed << " step " << step;
          blob->SetUseRollback(false);
          break;
        case 15:
          what = "Clear";
          blob->Clear();
          modelClear();
          break;
        case 16: {
          what = "SetAsBytes";
          const std::string s = randomBytes(rnd(0, 120));
          blob->SetAsBytes(Sys::TBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
          modelClear();
          // Written even when s is empty, which leaves the blob empty but not null.
          modelWrite(0, s);
          break;
        }
        case 17:
          what = "PieceSize";
          blob->SetPieceSize(rnd(1, 9));
          blob->SetLargePieceSize(rnd(1, 17));
          break;
        case 18:
        case 19:
        case 20:
          what = "SetCompressed";
          // Compression is requested three times out of four, so that many steps run on compressed
          // content.
          compressed->SetCompressed(rnd(0, 3) != 0);
          break;
      }
      // Stops at the first difference, because every later step would start from a wrong state.
      ASSERT_EQ(Content(blob.Get()), m.data) << "seed " << seed << " step " << step << " after " << what;
      ASSERT_EQ(blob->Size(), int32_t(m.data.size()));
      // SetSize can give a null blob content without resetting m.isNull, so the flag counts only
      // while there are no bytes.
      ASSERT_EQ(blob->IsNull(), m.isNull && m.data.empty()) << "seed " << seed << " step " << step << " after " << what;
      ASSERT_EQ(blob->CanRollback(), m.hasRollback);
      const int32_t stored = CheckChain(blob->GetData());
      // Compressed pieces hold packed bytes, so their total cannot be compared with the size of
      // the content.
      if (compressed && compressed->Compressed()) {
        ++compressedSteps;
      } else {
        ASSERT_EQ(stored, int32_t(m.data.size()));
      }
    }
  }
  // Guards against a run in which compression never took hold and the checks above proved nothing
  // about it.
  EXPECT_GT(compressedSteps, 100);  // the compressed runs did compress
}
