// The dbExpress provider with a count of the queries it opens, registered
// as "Counting" by the test or benchmark that connects through it. Kept free
// of the test framework so the benchmarks can use it.
#pragma once

#include "Ferrin.DataProvider.DBX.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Sys.Strings.h"

namespace CountingProvider {

using namespace Ferrin;

// The queries opened through the provider, by every connection of the
// process.
inline int OpenedQueries = 0;

class TCountingQuery : public TDBXQueryProvider {
  SYS_CLASS(TCountingQuery, TDBXQueryProvider)
 public:
  using inherited::inherited;
  void DoOpen() override {
    ++OpenedQueries;
    TDBXQueryProvider::DoOpen();
  }
};

class TCountingProvider : public TDBXDataProvider {
  SYS_CLASS(TCountingProvider, TDBXDataProvider)
 public:
  using inherited::inherited;
  static TQueryProviderClass GetQueryProviderClass() { return TCountingQuery::StaticMeta(); }
  static Sys::String ProviderName() { return u"Counting"; }
};

}  // namespace CountingProvider
