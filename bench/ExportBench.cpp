// The data set's XML and JSON export of 100,000 records of six fields (an
// integer, a float, a 20-character string, a wide string, a Boolean and a
// date-time) into a memory stream, beside writing the same document text
// straight through the XML and JSON text writers (the text made once,
// untimed, handed over in 64K-character pieces). The ratio of the medians
// is printed at the end (goal: at most 1.5), with each side's output size
// and each side's peak memory: how far the resident memory of a process of
// its own (forked for one pass) grew above what it started with.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "BenchRatio.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexJson.h"
#include "Ferrin.Common.VexXml.h"
#include "Ferrin.Startup.h"
#include "Sys.Format.h"
#include "Sys.SmallBlocks.h"
#include "Sys.Streams.h"

namespace {

using namespace Ferrin;

constexpr int Records = 100'000;
constexpr int32_t Piece = 64 * 1024;

// A linked store of six fields, filled once at its open.
class TExportStore final : public TVexMemData {
  SYS_CLASS(TExportStore, TVexMemData)
 protected:
  void InternalInitFields() override {
    const struct {
      const char16_t* Name;
      StoreDataType Type;
      uint16_t Length;
    } fieldTable[] = {{u"I", sdtInteger, 0},      {u"F", sdtFloat, 0},   {u"S", sdtString, 20},
                      {u"W", sdtWideString, 20}, {u"B", sdtBoolean, 0}, {u"DT", sdtDateTime, 0}};
    for (const auto& s : fieldTable) {
      TFieldDesc* f = CreateFieldDesc();
      f->SetName(s.Name);
      f->SetDataType(s.Type);
      f->SetLength(s.Length);
      f->SetFieldNo(static_cast<uint16_t>(Fields()->Count() + 1));
      Fields()->Add(f);
    }
  }
  void InternalOpen(bool Flag) override {
    inherited::InternalOpen(Flag);
    if (Fields()->Count() == 0) InitFields();
    void* buf = AllocRecBuf();
    for (int i = 0; i < Records; ++i) {
      InitRecord(buf);
      CreateComplexFields(buf, true);
      PutFieldAsVariant(Fields()->Items(0), buf, i);
      PutFieldAsVariant(Fields()->Items(1), buf, i * 0.25);
      PutFieldAsVariant(Fields()->Items(2), buf, Sys::String(u"name ") + Sys::IntToStr(i));
      PutFieldAsVariant(Fields()->Items(3), buf, Sys::String(u"it's <w> ") + Sys::IntToStr(i));
      PutFieldAsVariant(Fields()->Items(4), buf, i % 2 == 0);
      PutFieldAsVariant(Fields()->Items(5), buf, Sys::TDateTime(45000.0 + i / 1000.0));
      AddRecord(buf);
    }
    FreeRecBuf(buf);
    SetToBegin();
  }
};

TFRMemDataSet* GDataSet = nullptr;
Sys::String GXmlText, GJsonText;

std::string Bytes(Sys::TMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
}
Sys::String TextOf(const std::string& utf8) { return Sys::Utf8ToString(utf8.c_str()); }

void OursXml(Sys::TMemoryStream& out) { GDataSet->DataSetService()->SaveToXML(&out, TXmlIndentFormat::ifSpace); }
void OursJson(Sys::TMemoryStream& out) { GDataSet->DataSetService()->SaveToJSON(&out, TJsonOptions()); }

void WritersXml(Sys::TMemoryStream& out) {
  StreamWriter sw{&out, Encoding::UTF8()};
  XmlTextWriter w{&sw};
  for (int32_t at = 0; at < GXmlText.Length(); at += Piece) {
    w.Append(Sys::Copy(GXmlText, at + 1, Piece));
    w.Close();
  }
}
void WritersJson(Sys::TMemoryStream& out) {
  TJSONTextWriter w{&out};
  w.Clear();
  for (int32_t at = 0; at < GJsonText.Length(); at += Piece) w.WriteWideLiteral(Sys::Copy(GJsonText, at + 1, Piece));
}

template <void (*Side)(Sys::TMemoryStream&)>
void Run(benchmark::State& state) {
  for (auto _ : state) {
    Sys::TMemoryStream out;
    Side(out);
    benchmark::DoNotOptimize(out.Memory());
  }
}

// Resident memory now, in KB.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The peak growth of resident memory, in KB, while Side writes its document
// once in a child process (-1 when that fails).
long PeakGrowthKb(void (*Side)(Sys::TMemoryStream&)) {
  std::fflush(stdout);
  int fd[2];
  if (pipe(fd) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    // Free memory kept for reuse would hide what the pass needs.
    Sys::PoolFreeSpares();
    malloc_trim(0);
    const long before = ResidentKb();
    {
      Sys::TMemoryStream out;
      Side(out);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const long growth = u.ru_maxrss - before;
    _exit(write(fd[1], &growth, sizeof growth) == sizeof growth ? 0 : 1);
  }
  close(fd[1]);
  long growth = -1;
  if (pid < 0 || read(fd[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fd[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return growth;
}

#define EXPORT_BENCH(name, f) \
  BENCHMARK_TEMPLATE(Run, f)->Name(name)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)
EXPORT_BENCH("Writers_Xml", WritersXml);
EXPORT_BENCH("Ours_Xml", OursXml);
EXPORT_BENCH("Writers_Json", WritersJson);
EXPORT_BENCH("Ours_Json", OursJson);
#undef EXPORT_BENCH

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  GDataSet = Sys::Make<TFRMemDataSet>();
  GDataSet->SetRecordSet(Sys::Make<TExportStore>());
  GDataSet->Open();
  // One untimed pass of each side, which must write the same bytes.
  struct Pass {
    const char* Name;
    void (*Ours)(Sys::TMemoryStream&);
    void (*Writers)(Sys::TMemoryStream&);
    Sys::String* Text;
  };
  for (const Pass& p : {Pass{"XML", OursXml, WritersXml, &GXmlText}, Pass{"JSON", OursJson, WritersJson, &GJsonText}}) {
    Sys::TMemoryStream ours;
    p.Ours(ours);
    *p.Text = TextOf(Bytes(ours));
    Sys::TMemoryStream writers;
    p.Writers(writers);
    if (Bytes(writers) != Bytes(ours)) {
      std::fprintf(stderr, "The two %s sides wrote different bytes\n", p.Name);
      return 1;
    }
    std::printf("%s: %zu bytes; peak memory of one pass (resident growth): ours %ld KB, writers %ld KB\n", p.Name,
                Bytes(ours).size(), PeakGrowthKb(p.Ours), PeakGrowthKb(p.Writers));
  }

  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("Time ratio, SaveToXML / the same text through the XML writer (goal: at most 1.5):", "Ours_",
                       "Writers_", {"Xml"}, true);
  reporter.PrintRatios("Time ratio, SaveToJSON / the same text through the JSON writer (goal: at most 1.5):", "Ours_",
                       "Writers_", {"Json"}, true);
  GDataSet->Free();
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
