// Compressed blobs: when content is compressed, how it reads and writes
// while compressed, rollback, and what a corrupt stored form does.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.Exceptions.h"

using namespace Ferrin;

namespace {

// Holds one reference to a blob and gives it up at the end of the scope, also when a failed ASSERT
// leaves the test early. The constructor takes over the reference it is given without adding one,
// and the destructor calls Release without a null check, so the pointer must not be null.
class TBlobRef {
 public:
  explicit TBlobRef(TCompressedBlob* p) : FPtr(p) {}
  ~TBlobRef() { FPtr->Release(); }
  // A copy would release the same reference a second time, so copying is ruled out.
  TBlobRef(const TBlobRef&) = delete;
  TBlobRef& operator=(const TBlobRef&) = delete;
  TCompressedBlob* operator->() const { return FPtr; }
  // Lends the pointer to the helpers that take a TBlob. It holds no reference of its own, so it
  // must not outlive this object.
  TCompressedBlob* Get() const { return FPtr; }

 private:
  TCompressedBlob* FPtr;
};

// The object is built directly in the caller's variable, as C++17 guarantees for such a return, so
// the deleted copy constructor is not needed.
TBlobRef NewBlob() { return TBlobRef(Sys::Make<TCompressedBlob>(false)); }

// Repeats a phrase of 20 characters past n and cuts it there: 50 bytes are two whole phrases and
// "the quick ". The repetition makes longer texts shrink well.
std::string Repetitive(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "the quick brown fox ";
  s.resize(n);
  return s;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes in each run. Such
// noise does not shrink, which the tests use for content that has to stay plain.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

void Put(TBlob* blob, int32_t pos, const std::string& s) { blob->Write(pos, int32_t(s.size()), s.data()); }

// Reads through the blob's own access and so gives the plain content whether or not it is stored
// compressed. Stored below gives the raw pieces instead; a test that cares about the form compares
// both.
std::string Content(TBlob* blob) {
  const Sys::TBytes b = blob->AsBytes();
  return std::string(reinterpret_cast<const char*>(b.Data()), b.size());
}

// The bytes the data object stores.
std::string Stored(TBlob* blob) {
  std::string s;
  // Follows the chain of pieces and takes only the used part of each, with no unpacking on the
  // way.
  for (TPieceHeader* p = blob->FirstPiece(); p; p = p->Next)
    s.append(reinterpret_cast<const char*>(PieceData(p)), std::size_t(p->Used));
  return s;
}

// Replaces the stored form with the given bytes, as a value loaded from
// storage would arrive.
void SetStored(TBlob* blob, const std::string& bytes) {
  blob->Clear();
  TPieceHeader* p = blob->AllocPiece(int32_t(bytes.size()));
  std::memcpy(PieceData(p), bytes.data(), bytes.size());
  // Used is what counts as content, not the allocated size, so it is set before the piece joins
  // the blob.
  p->Used = int32_t(bytes.size());
  blob->AppendPiece(p);
}

// The stored form begins with 20 bytes: 16 of signature and then the uncompressed size as a 32-bit
// integer in the machine's byte order. The parameter is signed and unchecked, so that tests can
// build headers with sizes such as 0 or -7.
std::string Header(int32_t size) {
  std::string h(reinterpret_cast<const char*>(TCompressedBlobData::Signature), 16);
  h.append(reinterpret_cast<const char*>(&size), 4);
  return h;
}

std::string ZLib(const std::string& s) {
  // Input that does not shrink comes out of zlib slightly longer, hence the 64 spare bytes.
  std::string out(s.size() + 64, '\0');
  // Goes in as the room available and comes back as the length written, which then cuts the buffer
  // to size.
  int32_t len = int32_t(out.size());
  ZLibCompressBlock(out.data(), len, s.data(), int32_t(s.size()));
  out.resize(std::size_t(len));
  return out;
}

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Sys::Exception& e) {
    const std::string msg = e.Message().ToUtf8();
    // Keeps only the text before a " (VexMemData" suffix. Without the suffix find gives npos, and
    // substr then returns the whole message.
    return msg.substr(0, msg.find(" (VexMemData"));
  }
  return "no error";
}

}  // namespace

TEST(VexMemDataCompressedTest, OnlyContentAboveFiftyBytesThatShrinksIsCompressed) {
  auto blob = NewBlob();
  const std::string small = Repetitive(50);
  Put(blob.Get(), 0, small);
  // The result does not say that the content is now compressed: it is true here, though 50 bytes
  // stay plain, and false at the end of this test, where the content is compressed already.
  EXPECT_TRUE(static_cast<TCompressedBlobData*>(blob->GetData())->SetCompressed(true));
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(Stored(blob.Get()), small);

  // At 100 bytes the length no longer stands in the way, so what keeps this content plain is that
  // it does not shrink.
  const std::string noise = RandomBytes(100, 3);
  blob->SetAsBytes(Sys::TBytes(reinterpret_cast<const uint8_t*>(noise.data()), noise.size()));
  blob->SetCompressed(true);
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(Stored(blob.Get()), noise);
  EXPECT_EQ(MessageOf([&] { blob->CompressedSize(); }), "Blob is not compressed");

  const std::string text = Repetitive(5000);
  // Small pieces make the blob spread 5000 bytes over a long chain, so compression has to gather
  // the text across pieces. Its result must still be one single piece.
  blob->SetPieceSize(7);
  blob->SetLargePieceSize(7);
  blob->Clear();
  Put(blob.Get(), 0, text);
  blob->SetCompressed(true);
  ASSERT_TRUE(blob->Compressed());
  EXPECT_EQ(blob->FirstPiece()->Next, nullptr);
  EXPECT_EQ(Stored(blob.Get()), Header(5000) + ZLib(text));
  // The compressed size counts the 20 bytes of the header along with the stream, while Size goes
  // on giving the length of the plain text.
  EXPECT_EQ(blob->CompressedSize(), 20 + int32_t(ZLib(text).size()));
  EXPECT_EQ(blob->Size(), 5000);
  EXPECT_FALSE(static_cast<TCompressedBlobData*>(blob->GetData())->SetCompressed(true));
}

TEST(VexMemDataCompressedTest, WholeReadsKeepTheContentCompressedAndPartialOnesUncompressIt) {
  auto blob = NewBlob();
  const std::string text = Repetitive(3000);
  Put(blob.Get(), 0, text);
  blob->SetCompressed(true);
  std::string buf(3000, '\0');
  // A count of 0 asks for everything. Naming the full length, as two lines below, is a whole read
  // as well.
  EXPECT_EQ(blob->Read(0, 0, buf.data()), 3000);
  EXPECT_EQ(buf, text);
  EXPECT_EQ(blob->Read(0, 3000, buf.data()), 3000);
  EXPECT_TRUE(blob->Compressed());

  char part[10];
  // Even a read changes the stored form here: asking for 10 bytes from position 4 leaves the blob
  // holding the plain text.
  EXPECT_EQ(blob->Read(4, 10, part), 10);
  EXPECT_EQ(std::string(part, 10), text.substr(4, 10));
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(Stored(blob.Get()), text);
}

TEST(VexMemDataCompressedTest, AWholeRewriteStaysCompressedAndAPartialWriteUncompresses) {
  auto blob = NewBlob();
  Put(blob.Get(), 0, Repetitive(1000));
  blob->SetCompressed(true);
  std::string other(1000, 'z');
  // The new text has the same 1000 bytes as the old one and covers all of it, so there is no old
  // content to unpack.
  Put(blob.Get(), 0, other);
  EXPECT_TRUE(blob->Compressed());
  EXPECT_EQ(Content(blob.Get()), other);
  EXPECT_FALSE(blob->IsNull());

  // A rewrite that does not compress is stored as it is.
  const std::string noise = RandomBytes(1000, 9);
  Put(blob.Get(), 0, noise);
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(Stored(blob.Get()), noise);

  Put(blob.Get(), 0, other);
  EXPECT_FALSE(blob->Compressed());  // writes never compress uncompressed content
  blob->SetCompressed(true);
  // Two bytes at position 1 leave the rest of the old text in place, so it has to be unpacked
  // before they can go in.
  Put(blob.Get(), 1, "AB");
  EXPECT_FALSE(blob->Compressed());
  other.replace(1, 2, "AB");
  EXPECT_EQ(Content(blob.Get()), other);
}

TEST(VexMemDataCompressedTest, TruncationAndSizeChangesOfCompressedContent) {
  auto blob = NewBlob();
  const std::string text = Repetitive(400);
  Put(blob.Get(), 0, text);
  blob->SetCompressed(true);
  // Compressed content accepts only its present size. Setting 400 again passes and leaves it
  // compressed, while a shorter length has to go through Truncate, which unpacks first.
  EXPECT_EQ(MessageOf([&] { blob->SetSize(10); }), "Assertion failure");
  blob->SetSize(400);
  EXPECT_TRUE(blob->Compressed());
  blob->Truncate(10);
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(Content(blob.Get()), text.substr(0, 10));

  // Appends the missing 390 bytes, so that the next cut starts from compressed content again.
  Put(blob.Get(), 10, text.substr(10));
  blob->SetCompressed(true);
  // Cutting to nothing drops the piece but leaves an empty value, which is not null. Only Clear
  // makes it null.
  blob->Truncate(0);
  EXPECT_EQ(blob->FirstPiece(), nullptr);
  EXPECT_FALSE(blob->IsNull());
  blob->Clear();
  EXPECT_TRUE(blob->IsNull());
}

TEST(VexMemDataCompressedTest, RollbackOfCompressedContent) {
  auto blob = NewBlob();
  const std::string text = Repetitive(2000);
  Put(blob.Get(), 0, text);
  blob->SetCompressed(true);
  // Kept raw, to show later that the rollback copy is the very same stored form and not the text
  // compressed anew.
  const std::string stored = Stored(blob.Get());
  blob->EnableRollback();
  Put(blob.Get(), 5, "XYZ");
  // The rollback copy took the compressed piece; the current data holds the
  // changed plain bytes.
  EXPECT_FALSE(blob->Compressed());
  std::string changed = text;
  changed.replace(5, 3, "XYZ");
  EXPECT_EQ(Content(blob.Get()), changed);
  // Turns reading to the rollback copy, so the old and the changed content can be checked on one
  // blob. It is turned back before Cancel.
  blob->SetUseRollback(true);
  EXPECT_TRUE(blob->Compressed());
  EXPECT_EQ(Stored(blob.Get()), stored);
  EXPECT_EQ(Content(blob.Get()), text);
  blob->SetUseRollback(false);
  blob->Cancel();
  EXPECT_TRUE(blob->Compressed());
  EXPECT_EQ(Content(blob.Get()), text);

  // Cancel has used up the first copy, and this write makes a new one without another
  // EnableRollback. Commit then drops it and keeps the new text, where "abc" stands in place of
  // "the".
  Put(blob.Get(), 0, Repetitive(2000).replace(0, 3, "abc"));
  EXPECT_TRUE(blob->CanRollback());
  blob->Commit();
  EXPECT_FALSE(blob->CanRollback());
  EXPECT_EQ(Content(blob.Get()).substr(0, 5), "abc q");
}

TEST(VexMemDataCompressedTest, APlainBlobSharingCompressedDataRollsBackToTheText) {
  auto blob = NewBlob();
  const std::string text = Repetitive(800);
  Put(blob.Get(), 0, text);
  blob->SetCompressed(true);
  // The clone is a plain TBlob pointer outside the holder, so the test releases it itself at the
  // end.
  TBlob* clone = blob->Clone();
  clone->EnableRollback();
  Put(clone, 0, "new");
  clone->Cancel();
  EXPECT_EQ(Content(clone), text);
  clone->Release();
}

TEST(VexMemDataCompressedTest, LineEndConversionWorksOnTheUncompressedText) {
  auto blob = NewBlob();
  std::string text;
  // 60 lines of 5 bytes make 300, enough to be compressed. With a CR added to each line the result
  // has 360 bytes.
  for (int i = 0; i < 60; ++i) text += "line\n";
  Put(blob.Get(), 0, text);
  blob->SetCompressed(true);
  ASSERT_TRUE(blob->Compressed());
  blob->AddCR();
  std::string expected;
  for (int i = 0; i < 60; ++i) expected += "line\r\n";
  EXPECT_EQ(Content(blob.Get()), expected);
}

TEST(VexMemDataCompressedTest, ContentThatBeginsWithTheSignatureCountsAsCompressed) {
  auto blob = NewBlob();
  // The signature alone makes content count as compressed, even when it came through an ordinary
  // write. Size then believes the 5 in the header, and only a read finds that the ten letters are
  // no stream.
  const std::string fake = Header(5) + std::string(10, 'q');
  Put(blob.Get(), 0, fake);
  EXPECT_TRUE(blob->Compressed());
  EXPECT_EQ(blob->Size(), 5);
  char buf[5];
  EXPECT_EQ(MessageOf([&] { blob->Read(0, 0, buf); }), "Invalid compressed blob data");
  EXPECT_EQ(Stored(blob.Get()), fake);
}

TEST(VexMemDataCompressedTest, CorruptStoredFormsFailWithoutTouchingTheContent) {
  const std::string text = Repetitive(500);
  const std::string stream = ZLib(text);
  // sizeRefused marks the headers that Size itself turns down. In the other cases the size looks
  // possible, and the error comes only when the stream is unpacked.
  struct Case {
    std::string stored;
    const char* message;
    bool sizeRefused = false;
  };
  // Deflate cannot expand data much beyond 1030 times, so 1100 times the stream's length is out of
  // reach. The stream really holds 500 bytes: a header of 400 leaves too little room for them, one
  // of 600 is not filled, and the last case loses its final 9 bytes, the checksum among them.
  const Case cases[] = {
      // Sizes no stream of that length can produce: refused before any
      // allocation of that size.
      {Header(INT32_MAX) + stream, "Invalid compressed blob data", true},
      {Header(int32_t(stream.size()) * 1100) + stream, "Invalid compressed blob data", true},
      {Header(0) + stream, "Invalid compressed blob data", true},
      {Header(-7) + stream, "Invalid compressed blob data", true},
      // A plausible size the stream does not match.
      {Header(400) + stream, "Invalid compressed blob data"},
      {Header(600) + stream, "Invalid uncompressed blob size"},
      {Header(500) + stream.substr(0, stream.size() - 9), "Invalid compressed blob data"},
  };
  for (const Case& c : cases) {
    auto blob = NewBlob();
    SetStored(blob.Get(), c.stored);
    ASSERT_TRUE(blob->Compressed());
    if (c.sizeRefused) {
      EXPECT_EQ(MessageOf([&] { blob->Size(); }), c.message);
    }
    // Where the size is refused, Size throws before the buffer is made, so the INT32_MAX case
    // never asks for 2 GB.
    EXPECT_EQ(MessageOf([&] {
                std::vector<char> buf(std::size_t(blob->Size()));
                blob->Read(0, 0, buf.data());
              }),
              c.message);
    EXPECT_EQ(MessageOf([&] { blob->SetCompressed(false); }), c.message);
    // The target is null, so the error has to come before anything is copied out.
    EXPECT_EQ(MessageOf([&] { blob->Read(1, 2, nullptr); }), c.message);
    EXPECT_EQ(Stored(blob.Get()), c.stored);
    EXPECT_TRUE(blob->Compressed());
  }
  // The counterpart to the cases above: the same stream under the right size reads back in full,
  // so those failures come from the damage and not from the way the bytes were put in.
  auto blob = NewBlob();
  SetStored(blob.Get(), Header(500) + stream);
  EXPECT_EQ(Content(blob.Get()), text);
}

TEST(VexMemDataCompressedTest, MissingOrFailingHooks) {
  auto blob = NewBlob();
  const std::string text = Repetitive(300);
  Put(blob.Get(), 0, text);
  // The hooks are globals shared by all tests in the process, so both are saved here and put back
  // below.
  const TCompressProc savedCompress = CompressProc;
  const TCompressProc savedUncompress = UncompressProc;
  CompressProc = nullptr;
  // A missing compressor is an error, whereas one that throws, as in the next step, is taken
  // quietly and leaves the text plain.
  EXPECT_EQ(MessageOf([&] { blob->SetCompressed(true); }), "Compressor function is not linked");
  CompressProc = [](void*, int32_t&, const void*, int32_t) { throw Sys::EZCompressionError(u"Error"); };
  blob->SetCompressed(true);  // a failed compression leaves the content as it is
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(Stored(blob.Get()), text);
  CompressProc = savedCompress;
  blob->SetCompressed(true);
  // Stops the test if the blob is still plain, since the uncompressor would then not be called
  // for. At this point both hooks have their saved values, so leaving early changes nothing for
  // other tests.
  ASSERT_TRUE(blob->Compressed());
  UncompressProc = nullptr;
  EXPECT_EQ(MessageOf([&] { blob->SetCompressed(false); }), "Uncompressor function is not linked");
  // Has to be back before Content, which must unpack the blob.
  UncompressProc = savedUncompress;
  EXPECT_TRUE(blob->Compressed());
  EXPECT_EQ(Content(blob.Get()), text);
}
