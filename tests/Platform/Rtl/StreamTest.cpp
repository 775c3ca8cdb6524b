// Streams: memory, byte-array, string and file streams, the exact-transfer
// errors, CopyFrom and positions past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Sys.Exceptions.h"
#include "Sys.Streams.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;
using TestSupport::S;

namespace StreamTestSupport {

// Runs one set of checks over the memory, bytes and file streams, then tests what is particular to
// each class, such as capacity, array sharing, UTF-8 text and file modes. The fixture creates the
// stream named by the test parameter and deletes it after each test. Contents are compared through
// ReadAll, which rewinds first and leaves the position at the end, so a test that needs another
// position must set it again afterwards.
std::vector<uint8_t> ReadAll(TStream& s) {
  s.SetPosition(0);
  std::vector<uint8_t> r(static_cast<std::size_t>(s.Size()));
  s.ReadBuffer(r.data(), static_cast<int64_t>(r.size()));
  return r;
}

// Reads with the standard library in binary mode, so the check does not lean on the stream classes
// under test. The stream that wrote the file should be closed by then, which is why the file tests
// keep each stream in a block of its own.
std::string FileContent(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace StreamTestSupport

using namespace StreamTestSupport;

// The behaviour every stream shares, run over each kind.
class StreamKindsTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Each name listed in INSTANTIATE_TEST_SUITE_P needs a branch here, since the tests dereference
  // FStream without a check.
  void SetUp() override {
    const std::string kind = GetParam();
    if (kind == "memory") FStream = new TMemoryStream;
    if (kind == "bytes") FStream = new TBytesStream;
    if (kind == "file") FStream = new TFileStream(FFolder.File("data.bin"), fmCreate);
  }
  // Runs before the fixture's members are destroyed, so a file stream is closed while FFolder
  // still exists.
  void TearDown() override { delete FStream; }

  TestSupport::TTempFolder FFolder;
  TStream* FStream = nullptr;
};

TEST_P(StreamKindsTest, ReadWriteSeekAndSize) {
  TStream& s = *FStream;
  s.WriteBuffer("hello world", 11);
  EXPECT_EQ(s.Position(), 11);
  EXPECT_EQ(s.Size(), 11);
  // 11 - 5 = 6, the index of the 'w'.
  EXPECT_EQ(s.Seek(-5, TSeekOrigin::soEnd), 6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 100), 5);  // short read at the end
  // Only five bytes were stored in the zeroed buffer, so the sixth still ends the string.
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Seek(-11, TSeekOrigin::soCurrent), 0);
  // A write in the middle overwrites: the size stays 11.
  s.WriteBuffer("J", 1);
  EXPECT_EQ(ReadAll(s), (std::vector<uint8_t>{'J', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}));

  // ReadBuffer demands the whole count.
  s.SetPosition(8);
  // From position 8 only three bytes are left, one short of the four asked for.
  EXPECT_EQ(MessageOf<EReadError>([&] { s.ReadBuffer(buf, 4); }), u"Stream read error");

  // Past the end: reads give nothing, a write extends with zero bytes.
  EXPECT_EQ(s.Seek(3, TSeekOrigin::soEnd), 14);
  EXPECT_EQ(s.Read(buf, 1), 0);
  // Seeking to 14 did not change the size; only the write below does, to 14 + 1 = 15, with bytes
  // 11 to 13 as the zero gap.
  EXPECT_EQ(s.Size(), 11);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Size(), 15);
  const auto all = ReadAll(s);
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 11, all.end()), (std::vector<uint8_t>{0, 0, 0, '!'}));

  // Shrinking and growing; the new bytes are zero.
  s.SetSize(4);
  EXPECT_EQ(s.Size(), 4);
  s.SetSize(6);
  // The 'o' and the blank cut off by SetSize(4) must not show up again when the stream grows back
  // to 6.
  EXPECT_EQ(ReadAll(s), (std::vector<uint8_t>{'J', 'e', 'l', 'l', 0, 0}));
  s.SetSize(0);
  // ReadAll left the position at 6, so shrinking has to pull it back to the new end.
  EXPECT_EQ(s.Position(), 0);
}

TEST_P(StreamKindsTest, CopyFromWholeSourceOrACount) {
  TMemoryStream source;
  std::vector<uint8_t> data(200000);
  // The pattern repeats only after 256 bytes, so a block copied a few bytes off its place would
  // differ.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));

  // 0 copies everything from the start, whatever the source position.
  EXPECT_EQ(FStream->CopyFrom(&source, 0), 200000);
  EXPECT_EQ(ReadAll(*FStream), data);

  FStream->SetSize(0);
  // With a count, copying starts at the source's position: bytes 10 to 14, leaving it at 15.
  source.SetPosition(10);
  EXPECT_EQ(FStream->CopyFrom(&source, 5), 5);
  EXPECT_EQ(ReadAll(*FStream), std::vector<uint8_t>(data.begin() + 10, data.begin() + 15));
  EXPECT_EQ(source.Position(), 15);

  // One byte is left and two are asked for; a given count is met in full or raises.
  source.SetPosition(199999);
  EXPECT_THROW(FStream->CopyFrom(&source, 2), EReadError);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamKindsTest, ::testing::Values("memory", "bytes", "file"));

TEST(MemoryStreamTest, CapacityGrowsInStepsAndGeometrically) {
  TMemoryStream s;
  s.WriteBuffer("a", 1);
  EXPECT_EQ(s.Capacity(), 8192);
  std::vector<uint8_t> block(8192);
  s.WriteBuffer(block.data(), 8192);  // 8193 bytes: one and a half times, rounded up
  // One and a half times 8192 is 12288, which rounds up to two steps of 8192.
  EXPECT_EQ(s.Capacity(), 16384);
  s.SetSize(100000);
  // Growing by half would give only 24576, so the wanted size decides: 13 steps of 8192 are
  // 106496, while 12 are only 98304.
  EXPECT_EQ(s.Capacity(), 106496);  // exactly the step above
  s.Clear();
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.Size(), 0);
}

TEST(MemoryStreamTest, CapacityThatCannotBeHadLeavesTheStream) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  const char16_t* text = u"Out of memory while expanding memory stream";
  // This size cannot be rounded up to a whole step within int64_t, yet it must end in the stream's
  // own error.
  EXPECT_EQ(MessageOf<EStreamError>([&] { s.SetSize(std::numeric_limits<int64_t>::max()); }), text);
  EXPECT_EQ(MessageOf<EStreamError>([&] { s.SetCapacity(std::numeric_limits<int64_t>::max()); }), text);
  // Seeking this far is allowed; the failure comes only with the write, and the three bytes stay
  // as they were.
  s.Seek(std::numeric_limits<int64_t>::max() - 1, TSeekOrigin::soBeginning);
  EXPECT_EQ(MessageOf<EStreamError>([&] { s.WriteBuffer("x", 1); }), text);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(ReadAll(s), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // A position that 64 bits cannot hold is refused.
  s.SetPosition(1);
  // 1 plus the greatest int64_t would overflow, so Seek returns -1 and leaves the position alone.
  EXPECT_EQ(s.Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(s.Position(), 1);

  TBytesStream b;
  // One more than the greatest 32-bit signed value.
  EXPECT_EQ(MessageOf<EStreamError>([&] { b.SetSize(int64_t{1} << 31); }), text);
}

TEST(MemoryStreamTest, WriteBufferBeforeTheStartFails) {
  TMemoryStream s;
  // A negative position is accepted here and refused only when something is written.
  s.SetPosition(-1);
  EXPECT_EQ(MessageOf<EWriteError>([&] { s.WriteBuffer("x", 1); }), u"Stream write error");
  EXPECT_EQ(s.Size(), 0);
}

TEST(MemoryStreamTest, LoadAndSaveThroughStreamsAndFiles) {
  TestSupport::TTempFolder folder;
  TMemoryStream s;
  s.WriteBuffer("payload", 7);
  s.SaveToFile(folder.File("m.bin"));
  EXPECT_EQ(FileContent(folder.Path() / "m.bin"), "payload");

  TMemoryStream back;
  // Longer than the file, so old bytes left behind would show in the size.
  back.WriteBuffer("old content", 11);
  back.LoadFromFile(folder.File("m.bin"));
  EXPECT_EQ(back.Size(), 7);
  EXPECT_EQ(back.Position(), 0);
  EXPECT_EQ(std::memcmp(back.Memory(), "payload", 7), 0);

  TBytesStream other;
  s.SetPosition(3);
  other.LoadFromStream(&s);  // from the start of the source
  EXPECT_EQ(ReadAll(other), ReadAll(s));
}

TEST(BytesStreamTest, WritesReachTheGivenArrayUntilTheStreamGrows) {
  TBytes bytes{1, 2, 3, 4};
  TBytesStream s(bytes);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(s.Bytes().Data(), bytes.Data());
  s.WriteBuffer("\x09", 1);
  EXPECT_EQ(bytes[0], 9);  // the caller's array, shared

  s.Seek(0, TSeekOrigin::soEnd);
  s.WriteBuffer("\x05", 1);  // grows: the stream moves to its own array
  EXPECT_NE(s.Bytes().Data(), bytes.Data());
  EXPECT_EQ(bytes.Length(), 4);
  EXPECT_EQ(s.Size(), 5);
  // Callers must take the count of valid bytes from Size() and not from the array's length.
  EXPECT_EQ(s.Bytes().Length(), 8192);  // the capacity, beyond the size
  EXPECT_EQ(ReadAll(s), (std::vector<uint8_t>{9, 2, 3, 4, 5}));
}

TEST(StringStreamTest, HoldsTextAsUtf8) {
  const String text = S("na\xC3\xAFve \xF0\x9F\x98\x80");  // naïve 😀
  TStringStream s(text);
  // The ï takes two bytes and the emoji four; with the four letters and the blank that makes 11.
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.DataString(), text);
  s.Seek(0, TSeekOrigin::soEnd);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.DataString(), text + u"!");
  EXPECT_EQ(TStringStream().DataString(), u"");
}

TEST(FileStreamTest, ModesOpenExistingFilesAndBackslashesAreSeparators) {
  TestSupport::TTempFolder folder;
  std::filesystem::create_directory(folder.Path() / "sub");
  // FileName returns the name as given, while the file itself is found under sub, so the backslash
  // is converted only for opening.
  const String name = folder.File("sub") + u"\\f.txt";
  {
    TFileStream f(name, fmCreate | fmShareExclusive);
    f.WriteBuffer("abcdef", 6);
    EXPECT_EQ(f.FileName(), name);
  }
  EXPECT_EQ(FileContent(folder.Path() / "sub" / "f.txt"), "abcdef");
  {
    // Opening for writing keeps the content: XY replaces just bytes 2 and 3.
    TFileStream f(name, fmOpenReadWrite | fmShareDenyNone);
    f.Seek(2, TSeekOrigin::soBeginning);
    f.WriteBuffer("XY", 2);
  }
  EXPECT_EQ(FileContent(folder.Path() / "sub" / "f.txt"), "abXYef");
  {
    TFileStream f(name, fmOpenRead);
    char c;
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'a');
    // Opening read-only succeeds; the refusal comes with the first write, as the general stream
    // error.
    EXPECT_EQ(MessageOf<EWriteError>([&] { f.WriteBuffer("z", 1); }), u"Stream write error");
  }
  {
    TFileStream f(name, fmCreate);  // truncates
    EXPECT_EQ(f.Size(), 0);
  }
}

TEST(FileStreamTest, FailuresNameTheFileAndTheSystemReason) {
  TestSupport::TTempFolder folder;
  const String missing = folder.File("none.txt");
  const String inMissingFolder = folder.File("nowhere") + u"\\x.txt";
  // The reason after the file name is the system's own error text, so these expectations are tied
  // to a POSIX platform.
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(missing, fmOpenRead); }),
            u"Cannot open file \"" + missing + u"\". No such file or directory");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream f(inMissingFolder, fmCreate); }),
            u"Cannot create file \"" + inMissingFolder + u"\". No such file or directory");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(folder.File(""), fmOpenRead); }),
            u"Cannot open file \"" + folder.File("") + u"\". Is a directory");
}
