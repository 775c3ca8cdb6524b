// The RTTI registry: type identities, registration order, member access
// through TValue, attributes, in-place record methods and inheritance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Sys.Exceptions.h"
#include "Sys.Rtti.h"
#include "TestSupport.h"

using namespace Sys;

namespace {

// ------------------------------------------------------------ fixtures

// Three types over one double, as dates and times are.
struct TTestDateTime {
  double V = 0;
};
struct TTestDate {
  double V = 0;
};
struct TTestTime {
  double V = 0;
};

}  // namespace

// Identities are given at global scope, before the types are used.
SYS_TYPE_IDENTITY(TTestDateTime, u"TTestDateTime", tkFloat)
SYS_TYPE_IDENTITY(TTestDate, u"TTestDate", tkFloat)
SYS_TYPE_IDENTITY(TTestTime, u"TTestTime", tkFloat)

namespace {

// Has no identity of its own making, so its type name is empty in the table of kinds and names.
enum class TColour : uint8_t { Red, Green };

class TTagAttribute : public TCustomAttribute {
  SYS_CLASS(TTagAttribute, TCustomAttribute)
 public:
  explicit TTagAttribute(const String& text) : FText(text) {}
  String FText;
};

// Derives from TTagAttribute so that a search for the parent class can be seen to find a
// descendant.
class TTableAttribute : public TTagAttribute {
  SYS_CLASS(TTableAttribute, TTagAttribute)
 public:
  static constexpr uint8_t AttributeTargets = atType;
  using TTagAttribute::TTagAttribute;
};

class TColumnAttribute : public TCustomAttribute {
  SYS_CLASS(TColumnAttribute, TCustomAttribute)
 public:
  // The bits combine: the same attribute may stand on a field and on a property, as DEPTNO does in
  // TTestDept.
  static constexpr uint8_t AttributeTargets = atField | atProperty;
  TColumnAttribute(const String& name, int length) : FName(name), FLength(length) {}
  String FName;
  int FLength;
};

// Refuses a negative argument when it is made.
class TCheckedAttribute : public TCustomAttribute {
  SYS_CLASS(TCheckedAttribute, TCustomAttribute)
 public:
  // The refusal comes from the constructor, so it shows when the attribute object is made:
  // TTestEmp registers one with -1 without an error, and reading it raises.
  explicit TCheckedAttribute(int v) {
    if (v < 0) throw EArgumentException(u"negative");
  }
};

// A nullable value record as entity classes hold them.
struct TIntNullable {
  SYS_RECORD(TIntNullable)
  int32_t FValue = 0;
  // Tells null from a value: a fresh record has FValue 0 and this flag false, which differs from a
  // stored zero.
  bool FHasValue = false;
};

// A member record reached by method name: a non-template base whose virtual
// methods the calls dispatch to, and a typed record per target class.
struct TLinkBase {
  SYS_RECORD(TLinkBase)
  TLinkBase() = default;
  // Copying must stay possible beside the virtual destructor, because reading the record as a
  // TValue copies it.
  TLinkBase(const TLinkBase&) = default;
  TLinkBase& operator=(const TLinkBase&) = default;
  virtual ~TLinkBase() = default;

  virtual TObject* GetValue() { return FValue; }
  virtual void SetValue(TObject* v) { FValue = v; }
  // Operation 1 stores the object, 0 clears the link, and other numbers change nothing. Both cases
  // go through the virtual SetValue, so a descendant's override sees them.
  virtual void Notify(TObject* v, int32_t operation) {
    if (operation == 1) SetValue(v);
    if (operation == 0) SetValue(nullptr);
  }

  TObject* FOwner = nullptr;
  TObject* FValue = nullptr;
  // Counts the calls that reach TLink's override. It is not registered, so it does not appear
  // among the fields.
  int32_t FSets = 0;
};

template <class T>
struct TLink : TLinkBase {
  using RttiSelf = TLink;
  using RttiBase = TLinkBase;
  // The name is built from the target class, for example "Link<TTestDept>", so T must be a class
  // with a StaticClass.
  static String RttiName() { return u"Link<" + T::StaticClass()->ClassName() + u">"; }

  void SetValue(TObject* v) override {
    TLinkBase::SetValue(v);
    ++FSets;
  }
};

class TTestDept : public TObject {
  SYS_CLASS_FACTORY(TTestDept, TObject)
 public:
  static void RegisterRtti();
  // Virtual, and registered as a member pointer of TTestDept; a call through such a pointer still
  // reaches a descendant's override.
  virtual int32_t GetDeptno() const { return FDeptno; }
  virtual void SetDeptno(int32_t v) { FDeptno = v; }
  const String& GetDname() const { return FDname; }
  void SetLoc(const String& v) { FLoc = v; }
  // Has both an argument and a result, so that one Invoke can check the two directions.
  int32_t Rename(const String& name) {
    FDname = name;
    return name.Length();
  }

  int32_t FDeptno = 0;
  String FDname;
  String FLoc;
  WideString FNote;
  double FBudget = 0;
  Real FRatio = 0;
  TTestDateTime FCreated;
  // A plain pointer that is not owned: the department neither frees the object nor keeps it alive.
  TObject* FManager = nullptr;
  TColour FColour = TColour::Red;
};

// Overrides the setter so that virtual dispatch shows.
class TBigDept : public TTestDept {
  SYS_CLASS(TBigDept, TTestDept)
 public:
  // The factor makes the path visible: 4 arrives as 40 if the override ran and as 4 if it did not.
  void SetDeptno(int32_t v) override { TTestDept::SetDeptno(v * 10); }
};

class TTestPerson : public TObject {
  SYS_CLASS(TTestPerson, TObject)
 public:
  static void RegisterRtti();
  String GetName() const { return FName; }

 protected:
  // Protected, yet registered: RegisterRtti is a member and may name these fields. Afterwards they
  // are read and written through the registry.
  String FName;
  int32_t FAge = 0;
};

class TTestEmp : public TTestPerson {
  SYS_CLASS(TTestEmp, TTestPerson)
 public:
  static void RegisterRtti();
  void SetName(const String& n) { FName = n; }
  const String& Name() const { return FName; }
  int32_t Age() const { return FAge; }

  int32_t FEmpno = 0;
  TIntNullable FMgr;
  TTestDept* FDept = nullptr;
  TLink<TTestDept> FDeptLink;
};

void TTestDept::RegisterRtti() {
  // The order of the calls carries meaning. An Attr belongs to the member registered just before
  // it, or to the type itself while no member has been named, so DEPT and "second" describe the
  // class and DEPTNO describes FDeptno.
  Rtti::Register<TTestDept>()
      .Attr<TTableAttribute>(u"DEPT")
      .Attr<TTagAttribute>(u"second")
      .Field(u"FDeptno", &TTestDept::FDeptno)
      .Attr<TColumnAttribute>(u"DEPTNO", 0)
      .Attr<TTagAttribute>(u"key")
      .Field(u"FDname", &TTestDept::FDname)
      .Attr<TColumnAttribute>(u"DNAME", 14)
      .Field(u"FLoc", &TTestDept::FLoc)
      .Field(u"FNote", &TTestDept::FNote)
      .Field(u"FBudget", &TTestDept::FBudget)
      .Field(u"FRatio", &TTestDept::FRatio)
      .Field(u"FCreated", &TTestDept::FCreated)
      .Field(u"FManager", &TTestDept::FManager)
      .Field(u"FColour", &TTestDept::FColour)
      .Property(u"Deptno", &TTestDept::GetDeptno, &TTestDept::SetDeptno)
      .Attr<TColumnAttribute>(u"DEPTNO", 0)
      .Property(u"Dname", &TTestDept::GetDname)
      .Property(u"Loc", nullptr, &TTestDept::SetLoc)
      .Property(u"Budget", &TTestDept::FBudget, &TTestDept::FBudget)
      .Method(u"Rename", &TTestDept::Rename);
}

void TTestPerson::RegisterRtti() {
  Rtti::Register<TTestPerson>()
      .Field(u"FName", &TTestPerson::FName)
      .Field(u"FAge", &TTestPerson::FAge)
      .Property(u"Name", &TTestPerson::GetName);
}

void TTestEmp::RegisterRtti() {
  // Names just the members this class adds; those of TTestPerson are reached through the base type
  // and must not be repeated here.
  Rtti::Register<TTestEmp>()
      .Field(u"FEmpno", &TTestEmp::FEmpno)
      .Field(u"FMgr", &TTestEmp::FMgr)
      .Field(u"FDept", &TTestEmp::FDept)
      .Field(u"FDeptLink", &TTestEmp::FDeptLink)
      .Attr<TCheckedAttribute>(-1);
}

void RegisterLinkBase() {
  // The methods are registered once on the base, and each TLink finds them there, so the template
  // needs no registration of its own.
  Rtti::Register<TLinkBase>()
      .Field(u"FOwner", &TLinkBase::FOwner)
      .Field(u"FValue", &TLinkBase::FValue)
      .Method(u"GetValue", &TLinkBase::GetValue)
      .Method(u"SetValue", &TLinkBase::SetValue)
      .Method(u"Notify", &TLinkBase::Notify);
}

void RegisterNullable() {
  Rtti::Register<TIntNullable>()
      .Field(u"FValue", &TIntNullable::FValue)
      .Field(u"FHasValue", &TIntNullable::FHasValue);
}

// Registers the fixtures once per process, in this order.
TRttiContext Rtti() {
  // The static initializer runs once, however many tests call this. That matters because
  // registering a type a second time raises.
  static const bool registered = [] {
    // RegisteredTypesAreListedInRegistrationOrder expects this very order, so a change here must
    // be made there too.
    TTestDept::RegisterRtti();
    TTestPerson::RegisterRtti();
    TTestEmp::RegisterRtti();
    RegisterLinkBase();
    RegisterNullable();
    return true;
  }();
  (void)registered;
  return TRttiContext::Create();
}

template <class T>
const TRttiType* TypeOf() {
  // Going through Rtti() registers the fixtures first, so a test works alone and in whatever order
  // the tests run.
  return Rtti().GetType<T>();
}

template <class E, class F>
void ExpectRaises(F f, const char* text) {
  // An exception of another class is not caught here and fails the calling test by itself.
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_EQ(e.Message().ToUtf8(), text);
  }
}

// ------------------------------------------------------------ identities

TEST(RttiTypeInfoTest, TypesSharingARepresentationHaveDistinctIdentities) {
  struct TPair {
    PTypeInfo A, B;
    const char* What;
  };
  // Several pairs share one representation, such as the three types over a double; an identity
  // taken from size or layout alone would merge them.
  const TPair distinct[] = {
      {TypeInfo<double>(), TypeInfo<Real>(), "Double/Real"},
      {TypeInfo<double>(), TypeInfo<TTestDateTime>(), "Double/DateTime"},
      {TypeInfo<TTestDate>(), TypeInfo<TTestDateTime>(), "Date/DateTime"},
      {TypeInfo<TTestTime>(), TypeInfo<TTestDateTime>(), "Time/DateTime"},
      {TypeInfo<TTestDate>(), TypeInfo<TTestTime>(), "Date/Time"},
      {TypeInfo<String>(), TypeInfo<WideString>(), "String/WideString"},
      {TypeInfo<String>(), TypeInfo<AnsiString>(), "String/AnsiString"},
      {TypeInfo<WideString>(), TypeInfo<AnsiString>(), "WideString/AnsiString"},
      {TypeInfo<AnsiString>(), TypeInfo<RawByteString>(), "AnsiString/RawByteString"},
      {TypeInfo<int32_t>(), TypeInfo<uint32_t>(), "Integer/Cardinal"},
      {TypeInfo<TIntNullable>(), TypeInfo<int32_t>(), "nullable/plain"},
      {TypeInfo<TLink<TTestDept>>(), TypeInfo<TLink<TTestEmp>>(), "Link<Dept>/Link<Emp>"},
      {TypeInfo<TLink<TTestDept>>(), TypeInfo<TLinkBase>(), "Link<Dept>/its base"},
      {TypeInfo<TTestEmp>(), TypeInfo<TTestPerson>(), "class/parent"},
  };
  for (const TPair& p : distinct) {
    EXPECT_NE(p.A, p.B) << p.What;
    // The type objects must differ as well as the handles, otherwise lookups for one type would
    // answer with the other.
    EXPECT_NE(Rtti().GetType(p.A), Rtti().GetType(p.B)) << p.What;
  }
  // A class and a pointer to it are one type here because a class variable is a reference to an
  // object. Aliases and const add no new identity.
  const TPair same[] = {
      {TypeInfo<TTestDept>(), TypeInfo<TTestDept*>(), "class/pointer to it"},
      {TypeInfo<int64_t>(), TypeInfo<long long>(), "int64_t/long long"},
      {TypeInfo<const int32_t>(), TypeInfo<int32_t>(), "const"},
  };
  for (const TPair& p : same) EXPECT_EQ(p.A, p.B) << p.What;
  // One type object per identity.
  EXPECT_EQ(Rtti().GetType(TypeInfo<Real>()), Rtti().GetType<Real>());
  EXPECT_EQ(Rtti().GetType<Real>()->Handle(), TypeInfo<Real>());
}

TEST(RttiTypeInfoTest, KindsAndNamesFollowThePlatform) {
  struct TCase {
    PTypeInfo Info;
    TTypeKind Kind;
    const char* Name;
  };
  // An empty name is the expected answer for the enumeration, the set and the interface reference,
  // which have a kind but were given no name.
  const TCase cases[] = {
      {TypeInfo<bool>(), TTypeKind::tkEnumeration, "Boolean"},
      {TypeInfo<uint8_t>(), TTypeKind::tkInteger, "Byte"},
      {TypeInfo<int8_t>(), TTypeKind::tkInteger, "ShortInt"},
      {TypeInfo<uint16_t>(), TTypeKind::tkInteger, "Word"},
      {TypeInfo<int16_t>(), TTypeKind::tkInteger, "SmallInt"},
      {TypeInfo<int32_t>(), TTypeKind::tkInteger, "Integer"},
      {TypeInfo<uint32_t>(), TTypeKind::tkInteger, "Cardinal"},
      {TypeInfo<int64_t>(), TTypeKind::tkInt64, "Int64"},
      {TypeInfo<uint64_t>(), TTypeKind::tkInt64, "UInt64"},
      {TypeInfo<float>(), TTypeKind::tkFloat, "Single"},
      {TypeInfo<double>(), TTypeKind::tkFloat, "Double"},
      {TypeInfo<long double>(), TTypeKind::tkFloat, "Extended"},
      {TypeInfo<Real>(), TTypeKind::tkFloat, "Real"},
      {TypeInfo<TTestDate>(), TTypeKind::tkFloat, "TTestDate"},
      {TypeInfo<char>(), TTypeKind::tkChar, "AnsiChar"},
      {TypeInfo<char16_t>(), TTypeKind::tkWChar, "Char"},
      {TypeInfo<String>(), TTypeKind::tkUString, "string"},
      {TypeInfo<WideString>(), TTypeKind::tkWString, "WideString"},
      {TypeInfo<AnsiString>(), TTypeKind::tkLString, "AnsiString"},
      {TypeInfo<TBytes>(), TTypeKind::tkDynArray, "TBytes"},
      {TypeInfo<TTestDept>(), TTypeKind::tkClass, "TTestDept"},
      {TypeInfo<TIntNullable>(), TTypeKind::tkRecord, "TIntNullable"},
      {TypeInfo<TLink<TTestDept>>(), TTypeKind::tkRecord, "Link<TTestDept>"},
      {TypeInfo<TColour>(), TTypeKind::tkEnumeration, ""},
      {TypeInfo<TSet<TColour>>(), TTypeKind::tkSet, ""},
      {TypeInfo<Ref<IInterface>>(), TTypeKind::tkInterface, ""},
      {TypeInfo<TClass>(), TTypeKind::tkClassRef, "TClass"},
      {TypeInfo<void*>(), TTypeKind::tkPointer, "Pointer"},
  };
  for (const TCase& c : cases) {
    const TRttiType* t = Rtti().GetType(c.Info);
    // Ends the test at a missing type, since the next lines follow the pointer.
    ASSERT_NE(t, nullptr) << c.Name;
    EXPECT_EQ(t->TypeKind(), c.Kind) << c.Name;
    EXPECT_EQ(t->Name().ToUtf8(), c.Name);
    EXPECT_EQ(t->Handle(), c.Info) << c.Name;
  }
  // The size is that of a variable: a pointer for a class, the whole record for a record.
  EXPECT_EQ(TypeOf<TTestDept>()->TypeSize(), static_cast<int>(sizeof(void*)));
  EXPECT_EQ(TypeOf<TIntNullable>()->TypeSize(), static_cast<int>(sizeof(TIntNullable)));
}

// ------------------------------------------------------------ the registry

TEST(RttiRegistryTest, RegisteredTypesAreListedInRegistrationOrder) {
  const TRttiContext ctx = Rtti();
  std::vector<std::string> names;
  for (const TRttiType* t : ctx.GetTypes()) {
    EXPECT_TRUE(t->IsRegistered());
    names.push_back(t->Name().ToUtf8());
  }
  const std::vector<std::string> expected = {"TTestDept", "TTestPerson", "TTestEmp", "TLinkBase", "TIntNullable"};
  // Unit start-up registers the library's records before these, and other
  // tests may add types after them.
  const auto first = std::find(names.begin(), names.end(), expected.front());
  // Checks that all five names can follow before the range is built. It also covers a first name
  // that was not found: then first is the end and the distance is 0.
  ASSERT_GE(names.end() - first, static_cast<std::ptrdiff_t>(expected.size()));
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
  // Types reached only through identities are known but not listed.
  EXPECT_FALSE(TypeOf<TLink<TTestDept>>()->IsRegistered());
  // TObject is known as the base of the fixtures although it was not registered itself.
  EXPECT_FALSE(TypeOf<TObject>()->IsRegistered());
}

TEST(RttiRegistryTest, TypesAreFoundByNameAndClassReference) {
  const TRttiContext ctx = Rtti();
  EXPECT_EQ(ctx.FindType(u"TTestEmp"), TypeOf<TTestEmp>());
  // The lookup ignores case, so both spellings lead to the same type object.
  EXPECT_EQ(ctx.FindType(u"ttestemp"), TypeOf<TTestEmp>());
  EXPECT_EQ(ctx.FindType(u"TNoSuchClass"), nullptr);
  EXPECT_EQ(ctx.FindType(u"Link<TTestDept>"), nullptr);  // not registered
  EXPECT_EQ(ctx.GetType(TTestEmp::StaticClass()), TypeOf<TTestEmp>());
  // The explicit type picks the overload for type identities, as a bare nullptr would fit a class
  // reference too. No identity gives no type.
  EXPECT_EQ(ctx.GetType(PTypeInfo(nullptr)), nullptr);
}

TEST(RttiRegistryTest, ClassTypeCarriesItsClassReferenceParentAndFactory) {
  const TRttiType* emp = TypeOf<TTestEmp>();
  EXPECT_TRUE(emp->IsInstance());
  EXPECT_EQ(emp->MetaclassType(), TTestEmp::StaticClass());
  ASSERT_EQ(emp->BaseType(), TypeOf<TTestPerson>());
  // The chain goes from TTestEmp through TTestPerson to TObject, where it ends with nil.
  ASSERT_EQ(emp->BaseType()->BaseType(), TypeOf<TObject>());
  EXPECT_EQ(TypeOf<TObject>()->BaseType(), nullptr);

  const TRttiType* dept = TypeOf<TTestDept>();
  ASSERT_TRUE(dept->MetaclassType()->HasFactory());
  TObject* made = dept->MetaclassType()->CreateInstance();
  EXPECT_EQ(made->ClassType(), TTestDept::StaticClass());
  // The caller owns what CreateInstance made and has to free it.
  made->Free();
  // TTestEmp is declared without a factory, so its class reference describes the class but cannot
  // create it.
  EXPECT_FALSE(emp->MetaclassType()->HasFactory());
}

TEST(RttiRegistryTest, UnknownMemberNamesGiveNil) {
  const TRttiType* dept = TypeOf<TTestDept>();
  EXPECT_EQ(dept->GetField(u"FNoSuchField"), nullptr);
  EXPECT_EQ(dept->GetProperty(u"FDeptno"), nullptr);  // fields and properties are apart
  EXPECT_EQ(dept->GetMethod(u"NoSuchMethod"), nullptr);
  // A simple type has no members; asking for one gives nil instead of an error.
  EXPECT_EQ(TypeOf<int32_t>()->GetField(u"FValue"), nullptr);
  // Names compare without regard to ASCII case.
  EXPECT_EQ(dept->GetField(u"fdeptno"), dept->GetField(u"FDeptno"));
  EXPECT_EQ(dept->GetMethod(u"RENAME"), dept->GetMethod(u"Rename"));
}

// Used by one test alone, so that its registration and the refused attempts do not disturb the
// shared fixtures.
class TMistakes : public TObject {
  SYS_CLASS(TMistakes, TObject)
 public:
  int32_t FA = 0;
  int32_t FB = 0;
  int32_t GetA() const { return FA; }
};

TEST(RttiRegistryTest, RegistrationMistakesAreRefused) {
  // Rtti:: still names the registry's scope although a function Rtti exists above, since lookup
  // before :: ignores functions. The builder is kept so that the mistakes below are made on a type
  // already registered.
  const auto builder = Rtti::Register<TMistakes>().Field(u"FA", &TMistakes::FA);
  EXPECT_THROW(Rtti::Register<TMistakes>(), EAssertionFailed);
  EXPECT_THROW(builder.Field(u"fa", &TMistakes::FB), EAssertionFailed);   // same name
  EXPECT_THROW(builder.Field(u"FAlias", &TMistakes::FA), EAssertionFailed);  // same member
  // A member needs a name. FB itself would be new, so the empty name is the reason for the
  // refusal.
  EXPECT_THROW(builder.Field(u"", &TMistakes::FB), EAssertionFailed);
  builder.Property(u"A", &TMistakes::GetA);
  EXPECT_THROW(builder.Property(u"A", &TMistakes::GetA), EAssertionFailed);
  const TRttiType* t = TypeOf<TMistakes>();
  // FA and A are the one field and the one property left, so the refused calls added nothing.
  EXPECT_EQ(t->GetDeclaredFields().size(), 1u);
  EXPECT_EQ(t->GetDeclaredProperties().size(), 1u);

  // A class member takes the object, a record member the record's address.
  TMistakes m;
  TIntNullable n;
  // The overload is chosen by the static type of the pointer, which is why the casts matter: a
  // class field refuses a bare address, and a record field refuses an object.
  EXPECT_THROW(t->GetField(u"FA")->GetValue(static_cast<void*>(&m)), EAssertionFailed);
  EXPECT_THROW(TypeOf<TIntNullable>()->GetField(u"FValue")->GetValue(static_cast<TObject*>(&m)), EAssertionFailed);
  EXPECT_EQ(TypeOf<TIntNullable>()->GetField(u"FValue")->GetValue(&n).AsType<int32_t>(), 0);
  // An object of an unrelated class is refused.
  TTestPerson p;
  // TTestPerson is an object but no TMistakes, so the field's offset would point at something else
  // in it.
  EXPECT_THROW(t->GetField(u"FA")->GetValue(&p), EInvalidCast);
}

// ------------------------------------------------------------ fields

TEST(RttiFieldTest, FieldsReadAndWriteTheirObjectThroughTValue) {
  const TRttiType* t = TypeOf<TTestDept>();
  TTestDept d;
  TObject other;
  struct TCase {
    const char16_t* Field;
    TValue Value;
  };
  // Each value carries exactly the field's type; for instance Real(0.25) for FRatio, where a plain
  // 0.25 would be a Double and be refused.
  const TCase cases[] = {
      {u"FDeptno", TValue(int32_t(40))},
      {u"FDname", TValue(String(u"SALES"))},
      {u"FNote", TValue(WideString(u"note"))},
      {u"FBudget", TValue(2.5)},
      {u"FRatio", TValue(Real(0.25))},
      {u"FCreated", TValue(TTestDateTime{45000.5})},
      {u"FManager", TValue(&other)},
      {u"FColour", TValue(TColour::Green)},
  };
  for (const TCase& c : cases) {
    const TRttiField* f = t->GetField(c.Field);
    ASSERT_NE(f, nullptr);
    // Confirms that the table's value has the type of the field before it is written.
    EXPECT_EQ(f->FieldType()->Handle(), c.Value.TypeInfo());
    f->SetValue(&d, c.Value);
    const TValue back = f->GetValue(&d);
    EXPECT_EQ(back.TypeInfo(), c.Value.TypeInfo());
  }
  // Reads the members directly: a round trip through the registry alone would not show a value
  // stored in the wrong place.
  EXPECT_EQ(d.FDeptno, 40);
  EXPECT_EQ(d.FDname, u"SALES");
  EXPECT_EQ(d.FNote, u"note");
  EXPECT_EQ(d.FBudget, 2.5);
  EXPECT_EQ(double(d.FRatio), 0.25);
  EXPECT_EQ(d.FCreated.V, 45000.5);
  EXPECT_EQ(d.FManager, &other);
  EXPECT_EQ(d.FColour, TColour::Green);
  EXPECT_EQ(t->GetField(u"FDname")->GetValue(&d).AsType<String>(), u"SALES");
  EXPECT_EQ(t->GetField(u"FCreated")->GetValue(&d).AsType<TTestDateTime>().V, 45000.5);
}

TEST(RttiFieldTest, ValueOfAnotherTypeIsRefusedAndLeavesTheField) {
  const TRttiType* t = TypeOf<TTestDept>();
  TTestDept d;
  d.FDeptno = 7;
  d.FBudget = 1;
  // The number 8 would fit, but no conversion takes place: an Int64 is not an Integer.
  EXPECT_THROW(t->GetField(u"FDeptno")->SetValue(&d, TValue(int64_t(8))), EInvalidCast);
  // An empty value is refused for an Integer field, unlike an object field, where it means nil.
  EXPECT_THROW(t->GetField(u"FDeptno")->SetValue(&d, TValue()), EInvalidCast);
  EXPECT_THROW(t->GetField(u"FBudget")->SetValue(&d, TValue(Real(2))), EInvalidCast);
  // Both types wrap one double, so it is the identity, not the layout, that keeps a date out of a
  // date-time field.
  EXPECT_THROW(t->GetField(u"FCreated")->SetValue(&d, TValue(TTestDate{3})), EInvalidCast);
  EXPECT_THROW(t->GetField(u"FNote")->SetValue(&d, TValue(String(u"x"))), EInvalidCast);
  // The type check comes before the write, so the old values are still there.
  EXPECT_EQ(d.FDeptno, 7);
  EXPECT_EQ(d.FBudget, 1);
}

TEST(RttiFieldTest, ObjectFieldTakesItsClassDescendantsAndNil) {
  const TRttiField* f = TypeOf<TTestEmp>()->GetField(u"FDept");
  ASSERT_EQ(f->FieldType(), TypeOf<TTestDept>());
  TTestEmp e;
  TBigDept big;
  TTestPerson stranger;
  // The value's static type says just TObject; the class of the actual object decides whether it
  // fits.
  f->SetValue(&e, TValue(static_cast<TObject*>(&big)));  // typed as TObject, is a TTestDept
  EXPECT_EQ(e.FDept, &big);
  // Reading checks the actual object again, so the descendant type can be asked for although the
  // field is declared as TTestDept.
  EXPECT_EQ(f->GetValue(&e).AsType<TBigDept*>(), &big);
  EXPECT_THROW(f->SetValue(&e, TValue(static_cast<TObject*>(&stranger))), EInvalidCast);
  EXPECT_EQ(e.FDept, &big);
  // For an object field an empty value stands for nil and clears the pointer.
  f->SetValue(&e, TValue());
  EXPECT_EQ(e.FDept, nullptr);
}

TEST(RttiFieldTest, NullableRecordFieldIsReadAndWrittenWhole) {
  const TRttiField* f = TypeOf<TTestEmp>()->GetField(u"FMgr");
  ASSERT_EQ(f->FieldType(), TypeOf<TIntNullable>());
  TTestEmp e;
  // Null reads back as a record without value and writes back as null.
  TValue v = f->GetValue(&e);
  ASSERT_TRUE(v.IsType<TIntNullable>());
  EXPECT_FALSE(v.AsType<TIntNullable>().FHasValue);

  TIntNullable seven;
  seven.FValue = 7;
  seven.FHasValue = true;
  f->SetValue(&e, TValue(seven));
  EXPECT_TRUE(e.FMgr.FHasValue);
  EXPECT_EQ(e.FMgr.FValue, 7);

  // v was read while the field was null, so writing it back removes the value 7 along with the
  // flag.
  f->SetValue(&e, v);
  EXPECT_FALSE(e.FMgr.FHasValue);

  // An inner field is reached in place inside the object.
  const TRttiField* inner = f->FieldType()->GetField(u"FValue");
  // GetAddress points into e, so the write changes the employee's own record. Through f->GetValue
  // it would change a copy.
  inner->SetValue(f->GetAddress(&e), TValue(int32_t(9)));
  EXPECT_EQ(e.FMgr.FValue, 9);
}

TEST(RttiFieldTest, OffsetLocatesTheMember) {
  TTestEmp e;
  const char* base = reinterpret_cast<const char*>(static_cast<TTestEmp*>(&e));
  const TRttiType* t = TypeOf<TTestEmp>();
  // The offset is counted in bytes from the start of the object, hence the difference of char
  // pointers.
  EXPECT_EQ(t->GetField(u"FEmpno")->Offset(), reinterpret_cast<const char*>(&e.FEmpno) - base);
  EXPECT_EQ(t->GetField(u"FMgr")->Offset(), reinterpret_cast<const char*>(&e.FMgr) - base);
  EXPECT_EQ(t->GetField(u"FMgr")->GetAddress(&e), static_cast<void*>(&e.FMgr));
}

// ------------------------------------------------------------ properties

TEST(RttiPropertyTest, PropertiesGoThroughTheirAccessors) {
  const TRttiType* t = TypeOf<TTestDept>();
  TBigDept d;  // its setter override multiplies by 10
  const TRttiProperty* deptno = t->GetProperty(u"Deptno");
  ASSERT_NE(deptno, nullptr);
  EXPECT_TRUE(deptno->IsReadable());
  EXPECT_TRUE(deptno->IsWritable());
  EXPECT_EQ(deptno->PropertyType(), TypeOf<int32_t>());
  // The setter is registered on TTestDept, but d is a TBigDept, so 4 is stored as 40.
  deptno->SetValue(&d, TValue(int32_t(4)));
  EXPECT_EQ(d.FDeptno, 40);
  EXPECT_EQ(deptno->GetValue(&d).AsType<int32_t>(), 40);

  // Registered with the field itself in place of getter and setter, so no accessor function runs.
  // The type check applies all the same.
  const TRttiProperty* budget = t->GetProperty(u"Budget");  // reads and writes the field
  budget->SetValue(&d, TValue(1.5));
  EXPECT_EQ(d.FBudget, 1.5);
  EXPECT_EQ(budget->GetValue(&d).AsType<double>(), 1.5);
  EXPECT_THROW(budget->SetValue(&d, TValue(int32_t(1))), EInvalidCast);
}

TEST(RttiPropertyTest, ReadOnlyAndWriteOnlyPropertiesRefuseTheOtherWay) {
  const TRttiType* t = TypeOf<TTestDept>();
  TTestDept d;
  d.FDname = u"OPS";
  const TRttiProperty* dname = t->GetProperty(u"Dname");
  EXPECT_TRUE(dname->IsReadable());
  EXPECT_FALSE(dname->IsWritable());
  // With no setter the property's type comes from the getter, and the const reference it returns
  // counts as plain String.
  EXPECT_EQ(dname->PropertyType(), TypeOf<String>());
  EXPECT_EQ(dname->GetValue(&d).AsType<String>(), u"OPS");
  ExpectRaises<EPropReadOnly>([&] { dname->SetValue(&d, TValue(String(u"X"))); }, "Property Dname is read-only");

  // The reverse case: Loc has a setter but no getter, so its effect is checked on the field FLoc.
  const TRttiProperty* loc = t->GetProperty(u"Loc");
  EXPECT_FALSE(loc->IsReadable());
  EXPECT_TRUE(loc->IsWritable());
  loc->SetValue(&d, TValue(String(u"BOSTON")));
  EXPECT_EQ(d.FLoc, u"BOSTON");
  ExpectRaises<EPropWriteOnly>([&] { loc->GetValue(&d); }, "Property Loc is write-only");
}

// ------------------------------------------------------------ attributes

std::vector<std::string> TagTexts(const std::vector<TCustomAttribute*>& attrs) {
  std::vector<std::string> r;
  for (TCustomAttribute* a : attrs) {
    // Prints the actual class name, so a TTableAttribute that matches as a tag is still told
    // apart. Attributes of other classes are left out of the list.
    if (auto* tag = dynamic_cast<TTagAttribute*>(a))
      r.push_back(a->ClassName().ToUtf8() + ":" + tag->FText.ToUtf8());
    else if (auto* col = dynamic_cast<TColumnAttribute*>(a))
      r.push_back(a->ClassName().ToUtf8() + ":" + col->FName.ToUtf8() + "/" + std::to_string(col->FLength));
  }
  return r;
}

TEST(RttiAttributeTest, AttributesComeInDeclarationOrderOnTypesFieldsAndProperties) {
  const TRttiType* t = TypeOf<TTestDept>();
  EXPECT_EQ(TagTexts(t->GetAttributes()),
            (std::vector<std::string>{"TTableAttribute:DEPT", "TTagAttribute:second"}));
  EXPECT_EQ(TagTexts(t->GetField(u"FDeptno")->GetAttributes()),
            (std::vector<std::string>{"TColumnAttribute:DEPTNO/0", "TTagAttribute:key"}));
  EXPECT_EQ(TagTexts(t->GetField(u"FDname")->GetAttributes()),
            (std::vector<std::string>{"TColumnAttribute:DNAME/14"}));
  // FLoc is followed directly by the next field, so it must not pick up the attributes given to
  // FDname before it.
  EXPECT_TRUE(t->GetField(u"FLoc")->GetAttributes().empty());
  // The property has its own list: the "key" tag on the field FDeptno does not appear here.
  EXPECT_EQ(TagTexts(t->GetProperty(u"Deptno")->GetAttributes()),
            (std::vector<std::string>{"TColumnAttribute:DEPTNO/0"}));

  // Matching by class takes descendants; the objects are made once and kept.
  TTagAttribute* first = t->GetAttribute<TTagAttribute>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ClassType(), TTableAttribute::StaticClass());
  // The same address again shows that the attribute object is kept; the caller must not free it.
  EXPECT_EQ(t->GetAttribute<TTagAttribute>(), first);
  EXPECT_FALSE(t->HasAttribute<TColumnAttribute>());
  EXPECT_TRUE(t->GetField(u"FDeptno")->HasAttribute<TColumnAttribute>());
}

TEST(RttiAttributeTest, AttributeConstructorFailureIsRaisedWhenAttributesAreRead) {
  // Registration accepted the attribute; reading it raises, every time.
  const TRttiField* f = TypeOf<TTestEmp>()->GetField(u"FDeptLink");
  ASSERT_NE(f, nullptr);
  EXPECT_THROW(f->GetAttributes(), EArgumentException);
  // Even the question whether the attribute is there needs the attribute objects, so it raises as
  // well.
  EXPECT_THROW(f->HasAttribute<TCheckedAttribute>(), EArgumentException);
}

// ------------------------------------------------------------ methods

TEST(RttiMethodTest, RecordMethodWorksOnTheRecordInsideTheObject) {
  TTestEmp e;
  TTestDept d;
  const TRttiField* link = TypeOf<TTestEmp>()->GetField(u"FDeptLink");
  ASSERT_EQ(link->FieldType()->Name(), u"Link<TTestDept>");
  // Found on the non-template base, dispatched to the record's override.
  const TRttiMethod* setValue = link->FieldType()->GetMethod(u"SetValue");
  ASSERT_NE(setValue, nullptr);
  // The method belongs to TLinkBase, although it was looked up on the typed record.
  EXPECT_EQ(setValue->Parent(), TypeOf<TLinkBase>());
  // A method without a result has no return type, and invoking it gives an empty value.
  EXPECT_EQ(setValue->ReturnType(), nullptr);
  ASSERT_EQ(setValue->ParameterTypes().size(), 1u);
  // The parameter is declared as TObject*, which has the same identity as TObject.
  EXPECT_EQ(setValue->ParameterTypes()[0], TypeOf<TObject>());

  // The method gets the address of the record inside e, so it changes the employee itself.
  EXPECT_TRUE(setValue->Invoke(link->GetAddress(&e), {TValue(&d)}).IsEmpty());
  EXPECT_EQ(e.FDeptLink.FValue, &d);
  // TLinkBase::SetValue does not count, so the 1 proves that the override ran.
  EXPECT_EQ(e.FDeptLink.FSets, 1);

  const TRttiMethod* getValue = link->FieldType()->GetMethod(u"GetValue");
  EXPECT_EQ(getValue->Invoke(link->GetAddress(&e), {}).AsType<TTestDept*>(), &d);

  // Operation 0 makes Notify call SetValue(nullptr), which clears the link and raises the count
  // from 1 to 2.
  link->FieldType()->GetMethod(u"Notify")->Invoke(link->GetAddress(&e), {TValue(&d), TValue(int32_t(0))});
  EXPECT_EQ(e.FDeptLink.FValue, nullptr);
  EXPECT_EQ(e.FDeptLink.FSets, 2);

  // The record read out as a value is a copy: calling on it leaves the object.
  TValue copy = link->GetValue(&e);
  // Works on the record inside copy, so the object's link stays nil while the copy's is set.
  setValue->Invoke(copy.GetReferenceToRawData(), {TValue(&d)});
  EXPECT_EQ(e.FDeptLink.FValue, nullptr);
  EXPECT_EQ(static_cast<TLinkBase*>(copy.GetReferenceToRawData())->FValue, &d);
}

TEST(RttiMethodTest, ClassMethodTakesArgumentsAndGivesItsResult) {
  TTestDept d;
  const TRttiMethod* rename = TypeOf<TTestDept>()->GetMethod(u"Rename");
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->ReturnType(), TypeOf<int32_t>());
  // Rename gives the length of the new name, and "RESEARCH" has 8 characters.
  EXPECT_EQ(rename->Invoke(&d, {TValue(String(u"RESEARCH"))}).AsType<int32_t>(), 8);
  EXPECT_EQ(d.FDname, u"RESEARCH");
}

TEST(RttiMethodTest, WrongArgumentsAreRefused) {
  TTestEmp e;
  const TRttiField* link = TypeOf<TTestEmp>()->GetField(u"FDeptLink");
  const TRttiMethod* notify = link->FieldType()->GetMethod(u"Notify");
  // Notify takes two arguments. The error text tells this case apart from a wrong type, which
  // raises EInvalidCast.
  ExpectRaises<EInvocationError>([&] { notify->Invoke(link->GetAddress(&e), {TValue(&e)}); },
                                 "Parameter count mismatch");
  EXPECT_THROW(notify->Invoke(link->GetAddress(&e), {TValue(&e), TValue(String(u"1"))}), EInvalidCast);
  // An Integer cannot stand for the object parameter, though the second argument would fit.
  EXPECT_THROW(notify->Invoke(link->GetAddress(&e), {TValue(int32_t(1)), TValue(int32_t(1))}), EInvalidCast);
  // The arguments are checked before the method is entered. Had one call gone through with
  // operation 1, the count would be 1.
  EXPECT_EQ(e.FDeptLink.FSets, 0);
}

// ------------------------------------------------------------ inheritance

std::vector<std::string> NamesOf(const auto& members) {
  std::vector<std::string> r;
  // Works for fields, properties and methods alike, since each of them has a Name.
  for (const auto* m : members) r.push_back(m->Name().ToUtf8());
  return r;
}

TEST(RttiInheritanceTest, DerivedClassListsItsOwnMembersFirstThenItsParents) {
  const TRttiType* emp = TypeOf<TTestEmp>();
  // Own members come first, then the parent's, each group in registration order. GetDeclaredFields
  // leaves the second group out.
  EXPECT_EQ(NamesOf(emp->GetFields()),
            (std::vector<std::string>{"FEmpno", "FMgr", "FDept", "FDeptLink", "FName", "FAge"}));
  EXPECT_EQ(NamesOf(emp->GetDeclaredFields()), (std::vector<std::string>{"FEmpno", "FMgr", "FDept", "FDeptLink"}));
  EXPECT_EQ(NamesOf(emp->GetProperties()), (std::vector<std::string>{"Name"}));
  EXPECT_TRUE(emp->GetDeclaredProperties().empty());

  // Inherited members are found by name and work on the derived object.
  const TRttiField* name = emp->GetField(u"FName");
  ASSERT_NE(name, nullptr);
  // An inherited member keeps the class that registered it as its parent.
  EXPECT_EQ(name->Parent(), TypeOf<TTestPerson>());
  TTestEmp e;
  // The field was registered on TTestPerson and is applied to a TTestEmp, which is allowed because
  // the object descends from that class.
  name->SetValue(&e, TValue(String(u"KING")));
  EXPECT_EQ(e.Name(), u"KING");
  EXPECT_EQ(emp->GetProperty(u"Name")->GetValue(&e).AsType<String>(), u"KING");
  emp->GetField(u"FAge")->SetValue(&e, TValue(int32_t(50)));
  EXPECT_EQ(e.Age(), 50);
}

TEST(RttiInheritanceTest, TypedRecordReachesTheMembersOfItsBaseRecord) {
  const TRttiType* link = TypeOf<TLink<TTestEmp>>();
  // The link to the base record comes from RttiBase in the template, as TLink itself is not
  // registered.
  ASSERT_EQ(link->BaseType(), TypeOf<TLinkBase>());
  EXPECT_TRUE(link->GetDeclaredFields().empty());
  EXPECT_EQ(NamesOf(link->GetFields()), (std::vector<std::string>{"FOwner", "FValue"}));
  EXPECT_EQ(NamesOf(link->GetMethods()), (std::vector<std::string>{"GetValue", "SetValue", "Notify"}));

  TLink<TTestEmp> rec;
  TTestEmp owner;
  // Uses a field registered on the base with the address of the typed record, and a TTestEmp where
  // TObject is declared.
  link->GetField(u"FOwner")->SetValue(&rec, TValue(&owner));
  EXPECT_EQ(rec.FOwner, &owner);
}

// ------------------------------------------------------------ TValue

TEST(TValueTest, EmptinessFollowsTheKind) {
  TTestDept d;
  struct TCase {
    TValue V;
    bool Empty;
    const char* What;
  };
  // A number or a string counts as a value even when it is 0 or empty, and so does a record. Nil
  // objects, nil interfaces and empty byte arrays count as empty.
  const TCase cases[] = {
      {TValue(), true, "no value"},
      {TValue(int32_t(0)), false, "zero"},
      {TValue(String()), false, "empty string"},
      {TValue(static_cast<TTestDept*>(nullptr)), true, "nil object"},
      {TValue(&d), false, "object"},
      {TValue(TBytes()), true, "empty byte array"},
      {TValue(Ref<IInterface>()), true, "nil interface"},
      {TValue(TIntNullable()), false, "null record"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.V.IsEmpty(), c.Empty) << c.What;
  EXPECT_EQ(TValue().Kind(), TTypeKind::tkUnknown);
  // A nil object is empty but still typed, unlike TValue(), whose kind is unknown.
  EXPECT_EQ(TValue(static_cast<TTestDept*>(nullptr)).TypeInfo(), TypeInfo<TTestDept>());
}

TEST(TValueTest, ReadingTakesTheExactTypeAndObjectsTheirAncestors) {
  TBigDept d;
  const TValue v(&d);
  // The class and the pointer to it may both be asked for, as they share one identity. Ancestors
  // match too, an unrelated class does not.
  EXPECT_TRUE(v.IsType<TBigDept>());
  EXPECT_TRUE(v.IsType<TTestDept*>());
  EXPECT_TRUE(v.IsType<TObject*>());
  EXPECT_FALSE(v.IsType<TTestEmp*>());
  EXPECT_EQ(v.AsObject(), &d);
  EXPECT_EQ(v.AsType<TTestDept*>(), &d);
  EXPECT_THROW(v.AsType<TTestEmp*>(), EInvalidCast);

  const TValue i(int32_t(5));
  EXPECT_EQ(i.AsType<int32_t>(), 5);
  // The value 5 would fit into an Int64, but ordinals are read with their exact type and are not
  // widened.
  EXPECT_THROW(i.AsType<int64_t>(), EInvalidCast);
  EXPECT_THROW(i.AsObject(), EInvalidCast);
  EXPECT_FALSE(TValue(Real(1.5)).IsType<double>());
  // long long and int64_t share one identity, so this reads back without a conversion.
  EXPECT_EQ(TValue(5LL).AsType<int64_t>(), 5);

  // An empty value reads as nil for an object type; for an Integer there is no such answer, and
  // the cast raises.
  EXPECT_EQ(TValue().AsType<TTestDept*>(), nullptr);
  EXPECT_EQ(TestSupport::MessageOf<EInvalidCast>([&] { TValue().AsType<int32_t>(); }), u"Invalid class typecast");
}

// Bigger than a TValue's own room: held in a heap block.
struct TBigRecord {
  SYS_RECORD(TBigRecord)
  String FText;
  // Makes the record large; the last element is set and checked to show that the whole block is
  // copied and moved.
  int64_t FPad[8] = {};
};

TEST(TValueTest, CopiesAndMovesKeepValuesApart) {
  // Guards the premise of the test: if the inline room grew past this record, the heap block would
  // no longer be exercised.
  static_assert(sizeof(TBigRecord) > Detail::TypeId::ValueInlineSize);
  TBigRecord big;
  big.FText = u"big";
  big.FPad[7] = 7;
  TValue a(big);
  TValue b = a;
  // Writes straight into b's data. That a still reads "big" shows that the copy has a block of its
  // own.
  static_cast<TBigRecord*>(b.GetReferenceToRawData())->FText = u"changed";
  EXPECT_EQ(a.AsType<TBigRecord>().FText, u"big");
  TValue c = std::move(b);
  // A move hands the content on and leaves the source empty.
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(c.AsType<TBigRecord>().FText, u"changed");
  EXPECT_EQ(c.AsType<TBigRecord>().FPad[7], 7);

  TValue s(String(u"text"));
  TValue t = s;
  // Replaces the string in s with a number; t must keep the text it copied before.
  s = TValue(int32_t(1));
  EXPECT_EQ(t.AsType<String>(), u"text");
  // Here t changes from a string to the big record, so the old content has to give way to one of
  // another type and size.
  t = std::move(c);
  EXPECT_EQ(t.AsType<TBigRecord>().FText, u"changed");
  t = t;  // self-assignment keeps the value
  EXPECT_EQ(t.AsType<TBigRecord>().FText, u"changed");
}

}  // namespace
