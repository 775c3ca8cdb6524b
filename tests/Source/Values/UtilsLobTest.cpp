// The large-object classes (creation from a class reference, text forms,
// XML documents, a content hash that ignores the piece layout) and the
// byte-array order: little-endian word units first, then a 16-bit unit, then
// a byte; equal prefixes order by length difference.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Utils.Lob.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.XmlDoc.h"
#include "TestSupport.h"

using namespace Ferrin;
using TestSupport::S;

namespace {

// Owns one reference to a large object for a test's scope.
class TLobRef {
 public:
  explicit TLobRef(TFRLob* p) : FPtr(p) {}
  ~TLobRef() { FPtr->Release(); }
  TLobRef(const TLobRef&) = delete;
  TLobRef& operator=(const TLobRef&) = delete;
  TFRLob* operator->() const { return FPtr; }
  TFRLob* Get() const { return FPtr; }

 private:
  TFRLob* FPtr;
};

std::string Content(TBlob* blob) {
  const Sys::TBytes b = blob->AsBytes();
  return std::string(reinterpret_cast<const char*>(b.Data()), b.size());
}

// Lays the content out as given, one piece per string, each piece with
// Spare bytes of unused capacity.
void SetPieces(TBlob* blob, const std::vector<std::string>& pieces, int32_t spare = 0) {
  blob->Clear();
  for (const std::string& s : pieces) {
    TPieceHeader* p = blob->AllocPiece(int32_t(s.size()) + spare + (s.empty() && spare == 0 ? 1 : 0));
    std::memcpy(PieceData(p), s.data(), s.size());
    p->Used = int32_t(s.size());
    blob->AppendPiece(p);
  }
}

int32_t PieceCount(TBlob* blob) {
  int32_t n = 0;
  for (TPieceHeader* p = blob->FirstPiece(); p; p = p->Next) ++n;
  return n;
}

struct TCompareCase {
  std::vector<uint8_t> A, B;
  int32_t Expected;
};

}  // namespace

TEST(UtilsLobTest, CompareBuffersOrdersByWordUnitsNotBytes) {
  const TCompareCase cases[] = {
      {{}, {}, 0},
      {{1, 0, 0, 0}, {0, 1, 0, 0}, -1},  // the second word is the larger value
      {{0, 1, 0, 0}, {1, 0, 0, 0}, 1},
      {{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5}, 2},  // equal prefix: length difference
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6, 7}, -2},
      {{9, 9, 9, 9, 1, 0}, {9, 9, 9, 9, 0, 1}, -1},       // the 16-bit unit is little-endian too
      {{9, 9, 9, 9, 7, 7, 2}, {9, 9, 9, 9, 7, 7, 1}, 1},  // the odd byte
      {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}, 1},        // units are unsigned
      {{5, 6, 7}, {5, 6, 7}, 0},
      {{5, 6, 7}, {}, 3},
  };
  for (const TCompareCase& c : cases) {
    EXPECT_EQ(
        CompareBuffers(c.A.data(), static_cast<int32_t>(c.A.size()), c.B.data(), static_cast<int32_t>(c.B.size())),
        c.Expected)
        << testing::PrintToString(c.A) << " vs " << testing::PrintToString(c.B);
  }
}

TEST(UtilsLobTest, CompareByteArraysComparesContentAndLength) {
  const Sys::TBytes a{1, 0, 0, 0}, b{0, 1, 0, 0};
  EXPECT_EQ(CompareByteArrays(a, b), -1);
  EXPECT_EQ(CompareByteArrays(a, a.Copy()), 0);
  EXPECT_EQ(CompareByteArrays(Sys::TBytes(), Sys::TBytes()), 0);
  EXPECT_EQ(CompareByteArrays(Sys::TBytes{1, 2, 3, 4, 5, 6, 7}, Sys::TBytes{1, 2, 3, 4, 5}), 2);
}

// ------------------------------------------------------ large-object classes

TEST(UtilsLobTest, ClassesCreateThemselvesFromTheirClassReference) {
  const struct {
    TFRLobClass Class;
    const char16_t* Name;
    bool IsUnicode;
  } cases[] = {
      {TFRBlob::StaticMeta(), u"TFRBlob", false},
      {TFRMemo::StaticMeta(), u"TFRMemo", false},
      {TFRAnsiMemo::StaticMeta(), u"TFRAnsiMemo", false},
      {TFRWideMemo::StaticMeta(), u"TFRWideMemo", true},
      {TFRXML::StaticMeta(), u"TFRXML", true},
  };
  for (const auto& c : cases) {
    TLobRef lob(c.Class->Create());
    EXPECT_EQ(lob->LobClassType(), c.Class);
    EXPECT_EQ(lob->ClassName(), Sys::String(c.Name));
    EXPECT_EQ(lob->IsUnicode(), c.IsUnicode) << lob->ClassName().ToUtf8();
    EXPECT_TRUE(lob->IsNull());
    EXPECT_EQ(lob->RefCount(), 1);
    // Every data object of a large object can hash itself, the rollback
    // copy's too.
    EXPECT_TRUE(lob->GetData()->InheritsFrom(TFRBlobData::StaticClass()));
    lob->EnableRollback();
    lob->SetAsString(u"x");
    ASSERT_TRUE(lob->CanRollback());
    lob->SetUseRollback(true);
    EXPECT_TRUE(lob->GetData()->InheritsFrom(TFRBlobData::StaticClass()));
    lob->SetUseRollback(false);
  }
  EXPECT_TRUE(TFRXML::StaticClass()->InheritsFrom(TFRBlob::StaticClass()));
  EXPECT_EQ(TestSupport::MessageOf<Sys::EAbstractError>([&] { TFRLob::StaticMeta()->Create(); }), u"Abstract Error");
}

TEST(UtilsLobTest, TextFormsFollowTheClass) {
  const Sys::String text = S("caf\xc3\xa9 \xe2\x82\xac");  // "café €"
  TLobRef memo(Sys::Make<TFRMemo>());
  memo->SetAsString(text);
  EXPECT_EQ(Content(memo.Get()), std::string("caf\xe9 \x80"));  // windows-1252
  EXPECT_EQ(memo->AsString(), text);

  TLobRef wide(Sys::Make<TFRWideMemo>());
  wide->SetAsString(text);
  EXPECT_EQ(wide->Size(), 2 * text.Length());
  EXPECT_EQ(wide->AsString(), text);
  EXPECT_EQ(Content(wide.Get()).substr(0, 4), std::string("c\0a\0", 4));

  TLobRef blob(Sys::Make<TFRBlob>());
  const Sys::TBytes bytes{0, 1, 0xFF, 0x80};
  blob->SetAsBytes(bytes);
  EXPECT_EQ(blob->AsBytes(), bytes);
}

TEST(UtilsLobTest, HashIgnoresHowTheContentIsCutIntoPieces) {
  const std::string content = "The quick brown fox jumps over the lazy dog";
  const int32_t expected = HashBuffer(content.data(), int32_t(content.size()), 0);
  const struct {
    std::vector<std::string> Pieces;
    int32_t Spare;
  } layouts[] = {
      {{content}, 0},
      {{content}, 7},
      {{"The quick ", "brown fox jumps ", "over the lazy dog"}, 0},
      {{"T", "he quick brown fox jumps over the lazy do", "g"}, 3},
      {{"", "The quick brown fox jumps over the lazy dog", ""}, 5},  // empty pieces around the data
  };
  for (const auto& layout : layouts) {
    TLobRef lob(Sys::Make<TFRBlob>());
    SetPieces(lob.Get(), layout.Pieces, layout.Spare);
    ASSERT_EQ(Content(lob.Get()), content);
    EXPECT_EQ(static_cast<TFRBlobData*>(lob->GetData())->GetHash(), expected) << PieceCount(lob.Get()) << " pieces";
  }
  // Pieces made by writes of several sizes, and the same after packing.
  for (const int32_t chunk : {1, 5, 12, 13, 64}) {
    TLobRef lob(Sys::Make<TFRBlob>());
    for (std::size_t pos = 0; pos < content.size(); pos += std::size_t(chunk)) {
      const std::string part = content.substr(pos, std::size_t(chunk));
      lob->Write(int32_t(pos), int32_t(part.size()), part.data());
    }
    ASSERT_EQ(Content(lob.Get()), content);
    auto* data = static_cast<TFRBlobData*>(lob->GetData());
    EXPECT_EQ(data->GetHash(), expected) << "chunk " << chunk;
    lob->Defrag();
    EXPECT_EQ(data->GetHash(), expected) << "chunk " << chunk << " packed";
  }
}

TEST(UtilsLobTest, HashOfNoContentIsZero) {
  TLobRef lob(Sys::Make<TFRMemo>());
  auto* data = static_cast<TFRBlobData*>(lob->GetData());
  EXPECT_EQ(data->GetHash(), 0);  // no pieces
  lob->SetAsString(u"");
  EXPECT_EQ(data->GetHash(), 0);  // written, but nothing in it
  SetPieces(lob.Get(), {"", ""}, 4);
  EXPECT_EQ(data->GetHash(), 0);  // pieces without data
  lob->SetAsString(u"abc");
  lob->Truncate(0);
  EXPECT_EQ(data->GetHash(), 0);
}

TEST(UtilsLobTest, HashOfCompressedDataIsThatOfItsContent) {
  std::string content(4000, 'a');
  for (std::size_t i = 0; i < content.size(); i += 7) content[i] = char('0' + i % 10);
  auto* blob = Sys::Make<TCompressedBlob>(false);
  blob->Write(0, int32_t(content.size()), content.data());
  blob->SetCompressed(true);
  ASSERT_TRUE(blob->Compressed());
  EXPECT_EQ(HashBlobContent(blob->GetData()), HashBuffer(content.data(), int32_t(content.size()), 0));
  EXPECT_TRUE(blob->Compressed());  // hashing reads; it does not uncompress for good
  blob->Release();
}

TEST(UtilsLobTest, XMLDocumentRoundTripsTheText) {
  TLobRef xml(Sys::Make<TFRXML>());
  const Sys::String text = S("<root>\r\n  <item name=\"\xd0\xb6\"/>\r\n</root>");
  xml->SetAsString(text);
  Sys::Ref<Sys::IXMLDocument> doc = static_cast<TFRXML*>(xml.Get())->GetAsXML();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->XML()->Count(), 3);
  EXPECT_EQ(doc->DocumentElementName(), Sys::String(u"root"));
  // Each read gives a document of its own.
  EXPECT_NE(static_cast<TFRXML*>(xml.Get())->GetAsXML().Get(), doc.Get());

  TLobRef other(Sys::Make<TFRXML>());
  auto* target = static_cast<TFRXML*>(other.Get());
  target->SetAsXML(doc);
  EXPECT_EQ(target->AsString(), text);  // the lines' text without the final line break
  EXPECT_EQ(target->AsXML()->XML()->Text(), text + u"\r\n");

  // Blanks and control characters around the text go.
  Sys::Ref<Sys::IXMLDocument> padded = Sys::NewXMLDocument();
  padded->XML()->SetText(u"\t  <a/>  \r\n\r\n");
  target->SetAsXML(padded);
  EXPECT_EQ(target->AsString(), Sys::String(u"<a/>"));
  target->SetAsXML(nullptr);
  EXPECT_EQ(target->AsString(), Sys::String());
  EXPECT_FALSE(target->IsNull());
}
