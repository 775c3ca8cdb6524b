// What the key generators' tests share: a generated value's box, the next
// value of a generator, and the fixture that opens a database with the
// demonstration tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"
#include "SchemaRoads.h"
#include "TestSupport.h"

namespace KeyGeneratorTestSupport {

using namespace Ferrin;
using namespace SchemaModel;
using namespace SchemaRoads;

// A value box freed with the test.
struct TValue {
  TFRValue* V = nullptr;
  ~TValue() { delete V; }
  int64_t Get() const { return V->AsInt64(); }
};

// The generator's next value in that context.
inline int64_t Next(TMetaKeyGenerator* G, IKeyGeneratorContext* C) {
  TValue v;
  EXPECT_TRUE(G->Generate(C, v.V));
  return v.Get();
}

// The demonstration model, and a temporary folder for the database files.
class KeyGeneratorTest : public ::testing::Test {
 protected:
  TSchemaModel* M = Sys::Make<TSchemaModel>(pDemo);
  TestSupport::TTempFolder Folder;
  ~KeyGeneratorTest() override { Sys::Free(M); }

  // A database with the demonstration tables (the SQLite builder writes
  // them).
  std::unique_ptr<TDatabase> Open(TServer S) {
    auto db = std::make_unique<TDatabase>(S, Folder);
    RunScript(*db, M, true);
    return db;
  }
};

}  // namespace KeyGeneratorTestSupport
