// The ordered list of unit start-ups. A unit with global state adds one line
// here, at the position its dependencies require; nothing initializes itself
// through a static constructor.
#include "Ferrin.Startup.h"

#include <cstddef>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Common.DataTypeMap.Bcd.h"
#include "Ferrin.Common.DataTypeMap.Binary.h"
#include "Ferrin.Common.DataTypeMap.Boolean.h"
#include "Ferrin.Common.DataTypeMap.DBTypes.h"
#include "Ferrin.Common.DataTypeMap.DateTime.h"
#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Integer.h"
#include "Ferrin.Common.DataTypeMap.Lob.h"
#include "Ferrin.Common.DataTypeMap.String.h"
#include "Ferrin.Common.DataTypeMap.Variant.h"
#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Common.Parser.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.Condition.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.ADO.h"
#include "Ferrin.DataProvider.DBX.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.KeyGenerators.h"
#include "Ferrin.Linq.Calculator.h"
#include "Ferrin.Linq.Parser.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ObjectContext.Members.h"
#include "Ferrin.SQLDialect.InterBase.h"
#include "Ferrin.SQLDialect.MySQL.h"
#include "Ferrin.SQLDialect.Oracle.h"
#include "Ferrin.SQLDialect.PostgreSQL.h"
#include "Ferrin.SQLDialect.SQLServer.h"
#include "Ferrin.SQLDialect.SQLite.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Types.h"
#include "Ferrin.ValueUpdater.Boolean.h"
#include "Ferrin.ValueUpdater.DateTime.h"
#include "Ferrin.ValueUpdater.Family.h"
#include "Ferrin.ValueUpdater.Float.h"
#include "Ferrin.ValueUpdater.Lob.h"
#include "Ferrin.ValueUpdater.Object.h"
#include "Ferrin.ValueUpdater.Signed.h"
#include "Ferrin.ValueUpdater.Strings.h"
#include "Ferrin.ValueUpdater.Unsigned.h"
#include "Sys.CodePages.h"
#include "Sys.Rtti.h"

namespace Ferrin {

namespace {

// Marks where the application's units run.
constexpr const char* ApplicationPhase = "(application units)";

// In start-up order.
constexpr TUnitStartup Units[] = {
    {"Sys", nullptr, nullptr},
    {"Sys.CodePages", nullptr, &Sys::FinalizeCodePages},
    // Before every unit that registers its classes and records.
    {"Sys.Rtti", &Sys::InitRtti, &Sys::FinalizeRtti},
    {"Ferrin.Types", InitGUIDVariantType, FinalGUIDVariantType},
    {"Ferrin.Common.VexClasses", InitVexClassesUnit, FinalizeVexClassesUnit},
    {"Ferrin.Common.Parser", InitParserUnit, FinalizeParserUnit},
    {"Ferrin.Common.VexMemUtils", InitVexMemUtilsUnit, nullptr},
    // The string heap's block constants are fixed at compile time; the record
    // store's filter lexeme lists are built here.
    {"Ferrin.Common.VexMemData", InitVexMemDataUnit, FinalizeVexMemDataUnit},
    // After the record-store unit, before the conversion unit.
    {"Ferrin.NullableTypes", InitNullableTypesUnit, FinalNullableDataTypeMap},
    // The converter families register after it.
    {"Ferrin.Common.DataTypeMap", InitDataTypeMapUnit, FinalizeDataTypeMapUnit},
    // Its shut-down takes the families away again.
    {"Ferrin.Common.DataTypeMap.Integer", RegisterIntegerConverters, nullptr},
    {"Ferrin.Common.DataTypeMap.Float", RegisterFloatConverters, nullptr},
    {"Ferrin.Common.DataTypeMap.Bcd", RegisterBcdConverters, nullptr},
    {"Ferrin.Common.DataTypeMap.Boolean", RegisterBooleanConverters, nullptr},
    {"Ferrin.Common.DataTypeMap.DateTime", RegisterDateTimeConverters, nullptr},
    {"Ferrin.Common.DataTypeMap.String", RegisterStringConverters, nullptr},
    {"Ferrin.Common.DataTypeMap.Lob", RegisterLargeObjectConverters, nullptr},
    {"Ferrin.Common.DataTypeMap.Binary", RegisterBinaryConverters, nullptr},
    {"Ferrin.Common.DataTypeMap.Variant", RegisterVariantConverters, nullptr},
    // The conversion unit's database type registry.
    {"Ferrin.Common.DataTypeMap.DBTypes", InitDBTypeInfos, FinalizeDBTypeInfos},
    // The updater families register their classes after the frame, before
    // the metadata model asks GetUpdater for its attributes' updaters.
    {"Ferrin.ValueUpdater", nullptr, FinalizeValueUpdaterUnit},
    {"Ferrin.ValueUpdater.Boolean", RegisterBooleanUpdaters, nullptr},
    {"Ferrin.ValueUpdater.Unsigned", RegisterUnsignedUpdaters, nullptr},
    {"Ferrin.ValueUpdater.Signed", RegisterSignedUpdaters, nullptr},
    {"Ferrin.ValueUpdater.Float", RegisterFloatUpdaters, nullptr},
    {"Ferrin.ValueUpdater.DateTime", RegisterDateTimeUpdaters, nullptr},
    {"Ferrin.ValueUpdater.Strings", RegisterStringUpdaters, nullptr},
    {"Ferrin.ValueUpdater.Lob", RegisterLobUpdaters, nullptr},
    {"Ferrin.ValueUpdater.Object", RegisterObjectUpdaters, nullptr},
    // The global model list is made on first use; its shut-down frees the
    // models still registered, after the meta-entity managers are gone.
    {"Ferrin.MetaData", nullptr, FinalizeMetaDataUnit},
    // The text expression parser's keywords; "{" and "}" join the lexer's
    // shared symbol table.
    {"Ferrin.Linq.Parser", InitLinqParserUnit, FinalizeLinqParserUnit},
    // The dialect manager, before any dialect unit registers its classes.
    {"Ferrin.SQLDialect", InitSQLDialectUnit, FinalizeSQLDialectUnit},
    // The seven dialects, in the order the dialect manager lists them.
    {"Ferrin.SQLDialect.Oracle", InitSQLDialectOracleUnit, FinalizeSQLDialectOracleUnit},
    {"Ferrin.SQLDialect.SQLServer", InitSQLDialectSQLServerUnit, FinalizeSQLDialectSQLServerUnit},
    {"Ferrin.SQLDialect.MySQL", InitSQLDialectMySQLUnit, FinalizeSQLDialectMySQLUnit},
    {"Ferrin.SQLDialect.PostgreSQL", InitSQLDialectPostgreSQLUnit, FinalizeSQLDialectPostgreSQLUnit},
    {"Ferrin.SQLDialect.InterBase", InitSQLDialectInterBaseUnit, FinalizeSQLDialectInterBaseUnit},
    {"Ferrin.SQLDialect.SQLite", InitSQLDialectSQLiteUnit, FinalizeSQLDialectSQLiteUnit},
    // The in-memory calculator behind the expression statements.
    {"Ferrin.Linq.Calculator", InitLinqCalculatorUnit, FinalizeLinqCalculatorUnit},
    // The plain objects' member records, before the classes that hold them.
    {"Ferrin.ObjectContext", InitObjectContextMembersUnit, nullptr},
    // The entity classes' member records, which the scan of "Ferrin.MetaEntity" looks for.
    {"Ferrin.EntityContext", InitEntityContextUnit, FinalEntityContextUnit},
    // The application's registrations of its classes: after every unit
    // whose types and records they use, before the scan of the registered
    // classes.
    {ApplicationPhase, nullptr, nullptr},
    // The type maps of the member scan, then the meta-entity managers that
    // scan the registered classes; after the units that register records.
    {"Ferrin.MetaEntity", InitMetaEntityUnit, FinalizeMetaEntityUnit},
    // The provider manager with the known providers' descriptions; provider
    // units register after it and unregister before its shut-down.
    {"Ferrin.DataProvider", InitDataProviderUnit, FinalDataProviderUnit},
    // The key generators' statements, which the generators of MetaData run.
    {"Ferrin.KeyGenerators", InitKeyGeneratorsUnit, FinalizeKeyGeneratorsUnit},
    // The note of the plain objects that cached items hold.
    {"Ferrin.Cache", InitCacheUnit, FinalCacheUnit},
    // The registry of the shared database contexts.
    {"Ferrin.Context", InitContextUnit, FinalContextUnit},
    // The XML field class in the class registry.
    {"Ferrin.EntityDataSet", InitEntityDataSetUnit, FinalizeEntityDataSetUnit},
    // The linked providers, registered with the manager made above.
    {"Ferrin.DataProvider.ADO", InitADODataProviderUnit, FinalADODataProviderUnit},
    {"Ferrin.DataProvider.DBX", InitDBXDataProviderUnit, FinalDBXDataProviderUnit},
};

bool GInitialized = false;
std::vector<TUnitStartup> GOrder;  // the list with the application's units in place
std::size_t GInitCount = 0;        // units whose start-up completed

}  // namespace

void InitializeUnits(std::span<const TUnitStartup> ApplicationUnits) {
  if (GInitialized) return;
  GOrder.clear();
  GOrder.reserve(std::size(Units) + ApplicationUnits.size());
  for (const TUnitStartup& u : Units) {
    if (u.Name == ApplicationPhase)
      GOrder.insert(GOrder.end(), ApplicationUnits.begin(), ApplicationUnits.end());
    else
      GOrder.push_back(u);
  }
  GInitialized = true;
  try {
    for (const TUnitStartup& u : GOrder) {
      if (u.Init) u.Init();
      ++GInitCount;
    }
  } catch (...) {
    FinalizeUnits();
    throw;
  }
}

void FinalizeUnits() {
  if (!GInitialized) return;
  while (GInitCount > 0) {
    const TUnitStartup& u = GOrder[--GInitCount];
    if (u.Fin) u.Fin();
  }
  GOrder.clear();
  GInitialized = false;
}

bool UnitsInitialized() noexcept { return GInitialized; }

}  // namespace Ferrin
