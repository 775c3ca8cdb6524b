// The data-set writers against independent baselines on the same content,
// side by side in one process (goal: within 1.5x each):
//   Xml     1M elements with three attributes each through XmlTextWriter
//           into a memory stream, against libxml2's xmlTextWriter into a
//           memory buffer;
//   Json    1M tokens (62,500 rows of four members) through TJSONTextWriter,
//           against nlohmann-json's dump of the same tree (built beforehand);
//   Base64  encoding and decoding 64 MB through TBase64, against a plain
//           table loop written here.
// Both sides warm up alike and run five repetitions; the ratios of the
// medians are printed at the end.
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>
#include <malloc.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Ferrin.Common.Base64.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexJson.h"
#include "Ferrin.Common.VexXml.h"
#include "Ferrin.Startup.h"
#include "Sys.Format.h"
#include "Sys.Streams.h"

namespace {

using namespace Ferrin;

constexpr int Elements = 1'000'000;
constexpr int JsonRows = 62'500;  // 16 tokens a row
// 67,108,864 bytes, one more than a multiple of three, so the encoded text ends in "==" and both
// plain loops run their tail branches too.
constexpr std::size_t Base64Bytes = 64u << 20;

// ------------------------------------------------------------------- XML

// The attribute values, prepared once for both sides in their own forms.
struct TXmlContent {
  // Names and Prices hold 1000 entries that the benchmarks cycle through with i % 1000; the ids
  // have one entry for each element.
  std::vector<Sys::String> Names, Prices;
  std::vector<std::string> Names8, Prices8, Ids8;
  std::vector<Sys::String> Ids;
  TXmlContent() {
    for (int i = 0; i < 1000; ++i) {
      // Every seventh name carries characters that XML must escape, so escaping is part of the
      // measured work: 7 gives "Name 7 & <co>", 8 just "Name 8".
      const std::string name = "Name " + std::to_string(i) + (i % 7 == 0 ? " & <co>" : "");
      // The fraction is not padded: 5 gives "15.5" and 123 gives "369.23".
      const std::string price = std::to_string(i * 3) + "." + std::to_string(i % 100);
      Names8.push_back(name);
      Prices8.push_back(price);
      Names.push_back(Sys::String::FromUtf8(name));
      Prices.push_back(Sys::String::FromUtf8(price));
    }
    // Ids are formatted here so that turning integers into text stays out of both timed loops.
    for (int i = 0; i < Elements; ++i) {
      Ids8.push_back(std::to_string(i));
      Ids.push_back(Sys::IntToStr(i));
    }
  }
};
// Built on the first call and shared from then on. The benchmarks call it ahead of their timing
// loop, so the building is not measured.
const TXmlContent& XmlContent() {
  static const TXmlContent content;
  return content;
}

void Ours_Xml(benchmark::State& state) {
  const TXmlContent& c = XmlContent();
  const Sys::String row(u"row"), id(u"id"), name(u"name"), price(u"price");
  for (auto _ : state) {
    // Stream and writers are made anew in each iteration, as the buffer and writer are on the
    // libxml2 side, so their setup counts in both times.
    Sys::TMemoryStream stream;
    StreamWriter sw(&stream, Encoding::UTF8());
    XmlTextWriter w(&sw);
    w.WriteStartElement(u"rows");
    for (int i = 0; i < Elements; ++i) {
      w.WriteStartElement(row);
      w.WriteAttributeString(id, c.Ids[i]);
      w.WriteAttributeString(name, c.Names[i % 1000]);
      w.WriteAttributeString(price, c.Prices[i % 1000]);
      w.WriteEndElement();
    }
    w.WriteEndElement();
    w.Close();
    benchmark::DoNotOptimize(stream.Memory());
  }
}

void Libxml_Xml(benchmark::State& state) {
  const TXmlContent& c = XmlContent();
  const auto x = [](const char* s) { return reinterpret_cast<const xmlChar*>(s); };
  for (auto _ : state) {
    xmlBufferPtr buf = xmlBufferCreate();
    // The 0 turns compression off. The writer does not own buf, which is why buf is freed
    // separately below.
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
    xmlTextWriterSetIndent(w, 1);
    xmlTextWriterStartElement(w, x("rows"));
    for (int i = 0; i < Elements; ++i) {
      xmlTextWriterStartElement(w, x("row"));
      xmlTextWriterWriteAttribute(w, x("id"), x(c.Ids8[i].c_str()));
      xmlTextWriterWriteAttribute(w, x("name"), x(c.Names8[i % 1000].c_str()));
      xmlTextWriterWriteAttribute(w, x("price"), x(c.Prices8[i % 1000].c_str()));
      xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndElement(w);
    // Freeing the writer flushes what it still holds into buf, so this has to come before the
    // content is read.
    xmlFreeTextWriter(w);
    benchmark::DoNotOptimize(xmlBufferContent(buf));
    xmlBufferFree(buf);
  }
}

// ------------------------------------------------------------------ JSON

struct TJsonContent {
  // The names contain quotes, which JSON must escape, so neither side can copy them through
  // unchanged.
  std::vector<Sys::String> Names;
  nlohmann::json Tree = nlohmann::json::array();
  TJsonContent() {
    for (int i = 0; i < 1000; ++i) Names.push_back(Sys::String::FromUtf8("Name \"" + std::to_string(i) + "\" / x"));
    for (int i = 0; i < JsonRows; ++i) {
      // Each inner pair starts with a string, so nlohmann-json takes the list as an object, not an
      // array. Row 4001 becomes id 4001, name of entry 1, price 0.25 and ok false. Ours_Json
      // computes the same values from i, so a change to one needs the same change in the other.
      Tree.push_back({{"id", i}, {"name", Names[i % 1000].ToUtf8()}, {"price", (i % 4000) * 0.25}, {"ok", i % 3 == 0}});
    }
  }
};
const TJsonContent& JsonContent() {
  static const TJsonContent content;
  return content;
}

void Ours_Json(benchmark::State& state) {
  const TJsonContent& c = JsonContent();
  const Sys::String id(u"id"), name(u"name"), price(u"price"), ok(u"ok");
  // One writer serves all iterations and is cleared at the start of each, so its construction is
  // not timed.
  TJSONTextWriter w;
  for (auto _ : state) {
    w.Clear();
    w.WriteArrayBegin(0);
    for (int i = 0; i < JsonRows; ++i) {
      w.WriteElementSeparator();
      w.WriteObjectBegin(0);
      w.WriteString(id, false, false);
      w.WriteValueSeparator();
      w.WriteInt32(i);
      w.WriteElementSeparator();
      w.WriteString(name, false, false);
      w.WriteValueSeparator();
      w.WriteString(c.Names[i % 1000], true, true);
      w.WriteElementSeparator();
      w.WriteString(price, false, false);
      w.WriteValueSeparator();
      w.WriteDouble((i % 4000) * 0.25);
      w.WriteElementSeparator();
      w.WriteString(ok, false, false);
      w.WriteValueSeparator();
      w.WriteBoolean(i % 3 == 0);
      w.WriteObjectEnd();
    }
    w.WriteArrayEnd();
    benchmark::DoNotOptimize(w.Stream()->Size());
  }
}

void Nlohmann_Json(benchmark::State& state) {
  const TJsonContent& c = JsonContent();
  for (auto _ : state) {
    // Without arguments dump writes compact text, with no indentation or line breaks. Objects keep
    // their keys sorted, so "ok" comes before "price" here, unlike in Ours_Json; the members are
    // the same.
    std::string text = c.Tree.dump();
    benchmark::DoNotOptimize(text.data());
  }
}

// ---------------------------------------------------------------- Base64

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The same bytes and the same text in each side's own container, so that no conversion falls into
// the timed loops.
struct TBase64Content {
  Sys::TBytes Data, Text;
  std::vector<uint8_t> Data8, Text8;
  TBase64Content() : Data(Base64Bytes) {
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed, so each run gets the same bytes; the
    // product wraps modulo 2^32. The top byte is taken because the low bits of such a generator
    // repeat after short periods. The first byte is 211.
    for (uint8_t& b : Data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
    // Both decoders read this text, so PlainDecode relies on TBase64::Encode writing nothing but
    // alphabet characters and closing padding.
    Text = TBase64::Encode(Data);
    Data8.assign(Data.begin(), Data.end());
    Text8.assign(Text.begin(), Text.end());
  }
};
const TBase64Content& Base64Content() {
  static const TBase64Content content;
  return content;
}

// The plain loops: three bytes to four characters through the alphabet,
// four characters back to three bytes through its inverse.
std::vector<uint8_t> PlainEncode(const std::vector<uint8_t>& in) {
  // Rounds up to whole groups of four: 3 bytes give 4 characters, 4 bytes give 8, none give none.
  std::vector<uint8_t> out((in.size() + 2) / 3 * 4);
  std::size_t i = 0, o = 0;
  // Written as i + 3 <= size because size - 3 would wrap around for inputs under three bytes.
  for (; i + 3 <= in.size(); i += 3, o += 4) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu". The top index needs no
    // mask, as v has only 24 bits.
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    out[o] = Alphabet[v >> 18];
    out[o + 1] = Alphabet[(v >> 12) & 63];
    out[o + 2] = Alphabet[(v >> 6) & 63];
    out[o + 3] = Alphabet[v & 63];
  }
  // One or two bytes are left over, and the missing ones count as zero bits: "M" gives "TQ==",
  // "Ma" gives "TWE=".
  if (i < in.size()) {
    const uint32_t v = uint32_t{in[i]} << 16 | (i + 1 < in.size() ? uint32_t{in[i + 1]} << 8 : 0);
    out[o] = Alphabet[v >> 18];
    out[o + 1] = Alphabet[(v >> 12) & 63];
    out[o + 2] = i + 1 < in.size() ? Alphabet[(v >> 6) & 63] : '=';
    out[o + 3] = '=';
  }
  return out;
}

// Decodes without validating: a character outside the alphabet maps to 0, just like 'A'. A line
// break would therefore count as data and lengthen the result.
std::vector<uint8_t> PlainDecode(const std::vector<uint8_t>& in) {
  // Built once, on the first call, and kept for later ones.
  static const auto inverse = [] {
    std::vector<uint8_t> t(256, 0);
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(Alphabet[i])] = static_cast<uint8_t>(i);
    return t;
  }();
  std::size_t n = in.size();
  while (n > 0 && in[n - 1] == '=') --n;
  // With the padding gone, each character stands for six bits and the division drops the
  // incomplete byte: 4 characters give 3 bytes, 3 give 2, 2 give 1.
  std::vector<uint8_t> out(n * 3 / 4);
  std::size_t i = 0, o = 0;
  for (; i + 4 <= n; i += 4, o += 3) {
    const uint32_t v = uint32_t{inverse[in[i]]} << 18 | uint32_t{inverse[in[i + 1]]} << 12 |
                       uint32_t{inverse[in[i + 2]]} << 6 | inverse[in[i + 3]];
    out[o] = static_cast<uint8_t>(v >> 16);
    out[o + 1] = static_cast<uint8_t>(v >> 8);
    out[o + 2] = static_cast<uint8_t>(v);
  }
  // Gathers the last characters that form no full group. Two hold 12 bits, of which the low 4 are
  // filler: "TQ" gives 1232, and 1232 >> 4 is 77, 'M'. Three hold 18 bits with 2 of filler: "TWE"
  // gives "Ma". A single leftover character yields no byte.
  uint32_t v = 0;
  for (std::size_t k = i; k < n; ++k) v = v << 6 | inverse[in[k]];
  if (n - i == 2) out[o] = static_cast<uint8_t>(v >> 4);
  if (n - i == 3) {
    out[o] = static_cast<uint8_t>(v >> 10);
    out[o + 1] = static_cast<uint8_t>(v >> 2);
  }
  return out;
}

void Ours_Encode(benchmark::State& state) {
  const TBase64Content& c = Base64Content();
  for (auto _ : state) {
    Sys::TBytes text = TBase64::Encode(c.Data);
    benchmark::DoNotOptimize(text.Data());
  }
}

void Plain_Encode(benchmark::State& state) {
  const TBase64Content& c = Base64Content();
  for (auto _ : state) {
    std::vector<uint8_t> text = PlainEncode(c.Data8);
    benchmark::DoNotOptimize(text.data());
  }
}

void Ours_Decode(benchmark::State& state) {
  const TBase64Content& c = Base64Content();
  for (auto _ : state) {
    Sys::TBytes data = TBase64::Decode(c.Text);
    benchmark::DoNotOptimize(data.Data());
    // Checks the length only; the decoded bytes are not compared with the source.
    if (data.Length() != static_cast<int>(Base64Bytes)) state.SkipWithError("wrong length");
  }
}

void Plain_Decode(benchmark::State& state) {
  const TBase64Content& c = Base64Content();
  for (auto _ : state) {
    std::vector<uint8_t> data = PlainDecode(c.Text8);
    benchmark::DoNotOptimize(data.data());
    if (data.size() != Base64Bytes) state.SkipWithError("wrong length");
  }
}

// The warm-up time and repetition count become part of each benchmark's reported name, so changing
// them here means changing Median in main as well.
#define WRITERS_BENCH(f) \
  BENCHMARK(f)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true)
// The part before the underscore names the side and the part after it the pair; main looks the
// results up by both, so a renamed function needs its ratio call adapted.
WRITERS_BENCH(Ours_Xml);
WRITERS_BENCH(Libxml_Xml);
WRITERS_BENCH(Ours_Json);
WRITERS_BENCH(Nlohmann_Json);
WRITERS_BENCH(Ours_Encode);
WRITERS_BENCH(Plain_Encode);
WRITERS_BENCH(Ours_Decode);
WRITERS_BENCH(Plain_Decode);
#undef WRITERS_BENCH

}  // namespace

int main(int argc, char** argv) {
  // Large blocks from the heap, never from fresh mappings: otherwise each
  // side's time depends on what ran before it (glibc adapts the mapping
  // threshold to the blocks freed so far) and on page faults.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  // Keeps freed memory at the top of the heap in the process instead of handing it back, so later
  // iterations do not fault the same pages in again.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Comes before any benchmark uses the library, and is paired with FinalizeUnits after the last
  // one has run.
  Ferrin::InitializeUnits();
  benchmark::Initialize(&argc, argv);
  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The medians' ratios by wall time and by CPU time (steadier when the
  // machine is shared).
  constexpr const char* Median = "/min_warmup_time:0.300/repeats:5_median";
  // Needs the finished run, since it prints from the results the reporter has collected. For the
  // pair "Xml" the name is "Xml/min_warmup_time:0.300/repeats:5_median", to which the prefixes
  // "Ours_" and "Libxml_" belong. The final true in the second call selects CPU time.
  const auto ratio = [&](const char* title, const char* baseline, const char* pair) {
    const std::string name = std::string(pair) + Median;
    reporter.PrintRatios(title, "Ours_", baseline, {name.c_str()});
    reporter.PrintRatios("  by CPU time:", "Ours_", baseline, {name.c_str()}, true);
  };
  ratio("Time ratio, XmlTextWriter / libxml2 xmlTextWriter (goal: within 1.5):", "Libxml_", "Xml");
  ratio("Time ratio, TJSONTextWriter / nlohmann-json dump (goal: within 1.5):", "Nlohmann_", "Json");
  ratio("Time ratio, TBase64 / plain table loop, encoding (goal: within 1.5):", "Plain_", "Encode");
  ratio("Time ratio, TBase64 / plain table loop, decoding (goal: within 1.5):", "Plain_", "Decode");
  benchmark::Shutdown();
  Ferrin::FinalizeUnits();
  return 0;
}
