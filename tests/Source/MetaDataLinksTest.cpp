// Links and associations of the meta model and the two inheritance kinds:
// a department/employee model with a one-to-many association both ways, a
// many-to-many association through a junction type, and small hierarchies
// of each kind.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// Builds small meta models in memory and checks how types, links and inheritances find each other;
// no test opens a database. Tables and mapped types come first, because an association is built
// from attributes that the types must already hold. An association then creates its links and
// files them in the lists of the types at its ends, and the tests read them back from those lists.
// The models own what is made in them, so a test frees the model as a whole and frees a single
// object only when its removal is part of the check.
class TLinkEntity : public Sys::TObject {
  SYS_CLASS(TLinkEntity, Sys::TObject)
};

// A mapped type whose attributes are (name, column, nullable) triples.
class TSimpleType : public TMappedMetaType {
  SYS_CLASS(TSimpleType, TMappedMetaType)
 public:
  // Model name and column name are kept apart because they may differ, as in Room, whose attribute
  // SiteNo sits on column SITENO.
  struct TAttr {
    const char16_t* Name;
    const char16_t* Column;
    bool CanBeNull;
  };
  TSimpleType(TMetaModel* AModel, TMetaTable* ATable, const String& AName, std::vector<TAttr> AAttrs)
      : TMappedMetaType(AModel, ATable, AName, TLinkEntity::StaticClass()), FAttrs(std::move(AAttrs)) {}
  TMetaAttribute* A(const char16_t* Name) const { return MetaAttributes()->Get(Name); }

 protected:
  // Reads FAttrs, which is set only after the base constructor has finished, so this hook relies
  // on being called once the object is fully constructed.
  void CreateMetaAttributes() override {
    for (const TAttr& a : FAttrs)
      Sys::Make<TMappedAttribute>(this, a.Name, DataTypes::Integer,
                                  TMetaAttributeArgs{.MappedName = a.Column, .CanBeNull = a.CanBeNull});
  }
  // The key is just the first attribute of the list, so every type needs at least one and its
  // order matters. EmpProj, with Empno and Projno, gets a key of Empno alone, and Site gets Region
  // alone.
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }

 private:
  std::vector<TAttr> FAttrs;
};

// Every column is an integer, even NAME or SCHOOL: the tests look only at names and structure,
// never at values. The model takes the table, so callers do not free it.
TMetaTable* Table(TMetaModel* m, const char16_t* name, std::initializer_list<const char16_t*> columns) {
  TMetaTable* t = Sys::Make<TMetaTable>(m, name);
  for (const char16_t* c : columns) Sys::Make<TMetaColumn>(t, DataTypes::Integer, c);
  return t;
}

// Departments, employees, projects and the employee-project junction.
class TCompanyModel : public TMetaModel {
  SYS_CLASS(TCompanyModel, TMetaModel)
 public:
  // The four types must be made before the associations, which read their attributes through the
  // fields set here.
  TCompanyModel() : TMetaModel(u"Company") {
    Dept = Sys::Make<TSimpleType>(this, Table(this, u"DEPT", {u"DEPTNO"}), u"Dept",
                                  std::vector<TSimpleType::TAttr>{{u"Deptno", u"DEPTNO", false}});
    Emp = Sys::Make<TSimpleType>(this, Table(this, u"EMP", {u"EMPNO", u"DEPTNO", u"MGR"}), u"Emp",
                                 std::vector<TSimpleType::TAttr>{
                                     {u"Empno", u"EMPNO", false}, {u"Deptno", u"DEPTNO", true}, {u"Mgr", u"MGR", true}});
    Proj = Sys::Make<TSimpleType>(this, Table(this, u"PROJ", {u"PROJNO"}), u"Proj",
                                  std::vector<TSimpleType::TAttr>{{u"Projno", u"PROJNO", false}});
    EmpProj = Sys::Make<TSimpleType>(this, Table(this, u"EMP_PROJ", {u"EMPNO", u"PROJNO"}), u"EmpProj",
                                     std::vector<TSimpleType::TAttr>{{u"Empno", u"EMPNO", false},
                                                                     {u"Projno", u"PROJNO", false}});
    // The first name is the reference that the child type Emp holds to its parent Dept, and the
    // second is the collection that Dept holds. Each name therefore begins with the holder, not
    // with the type that follows it in the argument list.
    DeptEmps = Sys::Make<TMetaAssociationOneToMany>(
        this, u"Emp.Dept", Dept, ToMetaAttributeArray(Dept->A(u"Deptno")), u"Dept.Emps", Emp,
        ToMetaAttributeArray(Emp->A(u"Deptno")), TSaveRule::srCascade, TDeleteRule::drCascade);
    // Both ends lie on Emp: Empno is the parent side and Mgr the foreign key. Emp therefore
    // receives two references from this one association, which the sublist test counts. Mgr is
    // nullable, as the set-null delete rule requires.
    Manager = Sys::Make<TMetaAssociationOneToOne>(this, u"Emp.Manager", Emp, ToMetaAttributeArray(Emp->A(u"Empno")),
                                                  u"Emp.Deputy", Emp, ToMetaAttributeArray(Emp->A(u"Mgr")),
                                                  TSaveRule::srNone, TDeleteRule::drSetNull);
    // The name beside Emp is the collection held by Proj, and the name beside Proj is the one held
    // by Emp. The last four arguments name the junction's own references and the attributes they
    // use: Empno leads to Emp and Projno to Proj.
    EmpProjs = Sys::Make<TMetaAssociationManyToMany>(
        this, u"Proj.Emps", Emp, ToMetaAttributeArray(Emp->A(u"Empno")), u"Emp.Projs", Proj,
        ToMetaAttributeArray(Proj->A(u"Projno")), EmpProj, u"EmpProj.Emp", ToMetaAttributeArray(EmpProj->A(u"Empno")),
        u"EmpProj.Proj", ToMetaAttributeArray(EmpProj->A(u"Projno")));
  }
  TSimpleType* Dept;
  TSimpleType* Emp;
  TSimpleType* Proj;
  TSimpleType* EmpProj;
  TMetaAssociationOneToMany* DeptEmps;
  TMetaAssociationOneToOne* Manager;
  TMetaAssociationManyToMany* EmpProjs;
};

// Frees the model when a test ends, also when an ASSERT returns early. The arrow gives access to
// the model's members; M is for calls that need the model pointer itself.
struct TCompany {
  TCompanyModel* M = Sys::Make<TCompanyModel>();
  ~TCompany() { Sys::Free(M); }
  TCompanyModel* operator->() const { return M; }
};

}  // namespace

TEST(MetaLinkTest, OneToManyLinksAreFoundByQualifiedAndSimpleName) {
  TCompany c;
  TMetaReference* dept = c->Emp->MetaReferences()->Find(u"Dept");
  ASSERT_NE(dept, nullptr);
  // The qualified name is given in another case than it was declared in, so this also checks that
  // the lookup ignores case.
  EXPECT_EQ(dept, c->Emp->MetaReferences()->Get(u"emp.dept"));
  EXPECT_EQ(dept->Name(), u"Emp.Dept");
  EXPECT_EQ(dept->SimpleName(), u"Dept");
  EXPECT_EQ(dept->MetaType(), c->Dept);
  EXPECT_EQ(dept->MemberKind(), TMemberKind::mkReference);
  EXPECT_EQ(dept->OppositeLink(), c->Dept->MetaCollections()->Get(u"Emps"));
  EXPECT_EQ(dept->OppositeLink()->OppositeLink(), dept);
  // A link without a junction answers itself, so code that follows JunctionLink needs no special
  // case for one-to-many links.
  EXPECT_EQ(dept->JunctionLink(), dept);
  EXPECT_TRUE(dept->ToParent());
  EXPECT_FALSE(dept->ToChild());
  EXPECT_EQ(c->DeptEmps->ParentReference(), dept);
  EXPECT_EQ(c->DeptEmps->ChildCollection()->MetaType(), c->Emp);
  EXPECT_EQ(c->DeptEmps->DeleteRule(), TDeleteRule::drCascade);
  // The join attributes on the parent side are never null, the foreign key
  // may be.
  EXPECT_FALSE(dept->CanBeNull());
  // The collection is judged by the foreign key of its members, here Emp.Deptno, which was
  // declared nullable.
  EXPECT_TRUE(dept->OppositeLink()->CanBeNull());
  // Get raises for an unknown name, and the message names the kind of link that was asked for, so
  // the two lists give different texts.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { c->Emp->MetaReferences()->Get(u"Nope"); }),
            u"Meta data is not found\r\nMeta data: TMetaReference\r\nName: Nope");
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { c->Emp->MetaCollections()->Get(u"Nope"); }),
            u"Meta data is not found\r\nMeta data: TMetaCollection\r\nName: Nope");
}

// A composite link may be null when any of its columns may be: the
// set-null delete rule asks it of the collection whose members' foreign
// key it would clear.
TEST(MetaLinkTest, ACompositeLinkMayBeNullWhenAnyOfItsColumnsMay) {
  // First makes Room.Region nullable and Second makes Room.SiteNo nullable. For the third row
  // Region is required and SiteNo is not, so Rooms must report that it may be null.
  const struct {
    const char* Name;
    bool First, Second, CanBeNull;
  } cases[] = {{"no column", false, false, false},
               {"the first of two", true, false, true},
               {"the second of two", false, true, true},
               {"both", true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each round has a model of its own, so the same table, type and link names can be used again,
    // and the deleter frees it even if the round ends early.
    std::unique_ptr<TMetaModel, void (*)(TMetaModel*)> m(Sys::Make<TMetaModel>(u"CompositeLinks"),
                                                         [](TMetaModel* M) { Sys::Free(M); });
    auto* site = Sys::Make<TSimpleType>(m.get(), Table(m.get(), u"SITE", {u"REGION", u"NO"}), u"Site",
                                        std::vector<TSimpleType::TAttr>{{u"Region", u"REGION", false},
                                                                        {u"No", u"NO", false}});
    auto* room = Sys::Make<TSimpleType>(
        m.get(), Table(m.get(), u"ROOM", {u"ID", u"REGION", u"SITENO"}), u"Room",
        std::vector<TSimpleType::TAttr>{
            {u"Id", u"ID", false}, {u"Region", u"REGION", c.First}, {u"SiteNo", u"SITENO", c.Second}});
    // The two attribute lists are paired by position: Region with Region, and No with SiteNo.
    Sys::Make<TMetaAssociationOneToMany>(m.get(), u"Room.Site", site,
                                         TMetaAttributeArray{site->A(u"Region"), site->A(u"No")}, u"Site.Rooms", room,
                                         TMetaAttributeArray{room->A(u"Region"), room->A(u"SiteNo")},
                                         TSaveRule::srNone, TDeleteRule::drSetNull);
    EXPECT_EQ(site->MetaCollections()->Get(u"Rooms")->CanBeNull(), c.CanBeNull);
    // The reference looks at Site's columns, which are required in every case, so the answer stays
    // false whatever Room allows.
    EXPECT_FALSE(room->MetaReferences()->Get(u"Site")->CanBeNull());
  }
}

TEST(MetaLinkTest, AttributesKnowTheirKeyRolesFromTheLinks) {
  TCompany c;
  EXPECT_TRUE(c->Emp->A(u"Deptno")->IsReference());
  EXPECT_FALSE(c->Emp->A(u"Deptno")->IsCollection());
  EXPECT_TRUE(c->Dept->A(u"Deptno")->IsCollection());
  EXPECT_FALSE(c->Dept->A(u"Deptno")->IsReference());
  // Projno takes part in the many-to-many association only as the key that the junction refers to,
  // which does not make it a foreign key.
  EXPECT_FALSE(c->Proj->A(u"Projno")->IsReference());
  EXPECT_TRUE(c->Dept->A(u"Deptno")->IsPrimaryKey());
}

TEST(MetaLinkTest, SublistsSortReferencesAndCollectionsByKind) {
  TCompany c;
  auto* refs = static_cast<TMappedMetaReferenceList*>(c->Emp->MetaReferences());
  // The sublists do not exist until the list has been used, so this check must come before the
  // first call of Count or Items. The same order matters below, where Count or Items is called
  // before a sublist is dereferenced.
  EXPECT_EQ(refs->OneToManyReferences(), nullptr);
  // Emp holds "Emp.Dept" (one-to-many), "Emp.Manager" and "Emp.Deputy"
  // (one-to-one, both ends on Emp).
  ASSERT_EQ(refs->Count(), 3);
  EXPECT_EQ(refs->Items(1)->Index(), 1);
  ASSERT_NE(refs->OneToManyReferences(), nullptr);
  ASSERT_EQ(refs->OneToManyReferences()->Count(), 1);
  EXPECT_EQ(refs->OneToManyReferences()->Items(0)->Name(), u"Emp.Dept");
  ASSERT_EQ(refs->OneToOneReferences()->Count(), 2);
  EXPECT_EQ(refs->OneToOneReferences()->Items(1)->Name(), u"Emp.Deputy");

  auto* junctionRefs = static_cast<TMappedMetaReferenceList*>(c->EmpProj->MetaReferences());
  ASSERT_EQ(junctionRefs->Count(), 2);
  EXPECT_EQ(junctionRefs->Items(0)->Index(), 0);
  // Both junction references belong to a many-to-many association, so they count in the whole list
  // but appear in neither of these sublists.
  EXPECT_EQ(junctionRefs->OneToManyReferences()->Count(), 0);
  EXPECT_EQ(junctionRefs->OneToOneReferences()->Count(), 0);

  auto* empColls = static_cast<TMappedMetaCollectionList*>(c->Emp->MetaCollections());
  EXPECT_EQ(empColls->Items(0)->Index(), 0);
  ASSERT_EQ(empColls->ManyToManyCollections()->Count(), 1);
  EXPECT_EQ(empColls->ManyToManyCollections()->Items(0)->Name(), u"Emp.Projs");
  // The one-to-many collection of employees is held by Dept, so Emp has none.
  EXPECT_EQ(empColls->OneToManyCollections()->Count(), 0);
}

TEST(MetaLinkTest, ManyToManyLinksReachTheJunction) {
  TCompany c;
  TMetaAssociationManyToMany* a = c->EmpProjs;
  TMetaCollection* parent = a->ParentCollection();  // held by the child type, Proj
  TMetaCollection* child = a->ChildCollection();    // held by the parent type, Emp
  EXPECT_EQ(c->Proj->MetaCollections()->Find(u"Emps"), parent);
  EXPECT_EQ(c->Emp->MetaCollections()->Find(u"Projs"), child);
  // A many-to-many collection leads to the junction type, not to the type at the far end.
  EXPECT_EQ(parent->MetaType(), c->EmpProj);
  EXPECT_EQ(child->MetaType(), c->EmpProj);
  EXPECT_EQ(a->JunctionParentReference()->MetaType(), c->Emp);
  EXPECT_EQ(a->JunctionChildReference()->MetaType(), c->Proj);
  // For each link, Opposite is the way back over the same half of the association and Junction is
  // the link of the other half. From Emp, the collection Emp.Projs leads to EmpProj; its opposite
  // EmpProj.Emp returns to Emp, and its junction link EmpProj.Proj goes on to Proj.
  struct TCase {
    TMetaLink* Link;
    TMetaLink* Opposite;
    TMetaLink* Junction;
  };
  const TCase cases[] = {
      {child, a->JunctionParentReference(), a->JunctionChildReference()},
      {parent, a->JunctionChildReference(), a->JunctionParentReference()},
      {a->JunctionParentReference(), child, parent},
      {a->JunctionChildReference(), parent, child},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Link->Name().ToUtf8());
    EXPECT_EQ(k.Link->OppositeLink(), k.Opposite);
    EXPECT_EQ(k.Link->JunctionLink(), k.Junction);
  }
  // The holder of the child collection is Emp, whose key the junction's
  // Empno refers to.
  EXPECT_EQ(child->OppositeLink()->MetaType(), c->Emp);
}

TEST(MetaLinkTest, ALinkItsAssociationDoesNotKnowIsInvalid) {
  TCompany c;
  // The link names the association as its owner but is neither of the two ends the association
  // created, so there is no opposite to answer. The association was made without a name, which is
  // why the message ends with an empty one.
  TMetaReference* stray = Sys::Make<TMetaReference>(c->DeptEmps, u"Stray", c->Dept, TMetaAttributeArray{});
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { stray->OppositeLink(); }),
            u"Association is invalid\r\nMeta data: TMetaAssociationOneToMany\r\nName: ");
  // Here the constructor itself raises, because one attribute is listed twice, so no object is
  // left to free.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { Sys::Make<TMetaReference>(c->DeptEmps, u"Twice", c->Dept,
                                                                          ToMetaAttributeArray({c->Dept->A(u"Deptno"), c->Dept->A(u"Deptno")})); }),
            u"The name is duplicated\r\nMeta data: TMappedAttribute\r\nName: Deptno");
  // Freed by hand while its association still exists; the model goes only when c leaves scope.
  Sys::Free(stray);
}

// Each refused constructor must leave nothing behind, neither in the model nor in the types it had
// been given, so the counts are taken first and compared after all four failures.
TEST(MetaAssociationTest, RefusedAssociationsLeaveEveryListAsItWas) {
  TCompany c;
  const int associations = c->MetaAssociations()->Count();
  const int empRefs = c->Emp->MetaReferences()->Count();
  const int deptColls = c->Dept->MetaCollections()->Count();
  EXPECT_EQ(MessageOf<EMetaDataException>([&] {
              // The save and delete rules differ from those of the existing association, yet it
              // still counts as a duplicate: the rules do not tell two associations apart.
              Sys::Make<TMetaAssociationOneToMany>(c.M, u"Emp.Dept", c->Dept, ToMetaAttributeArray(c->Dept->A(u"Deptno")),
                                                   u"Dept.Emps", c->Emp, ToMetaAttributeArray(c->Emp->A(u"Deptno")),
                                                   TSaveRule::srNone, TDeleteRule::drNone);
            }),
            u"Meta data is duplicated\r\nMeta data: TMetaAssociationOneToMany\r\nName: ");
  // Another association whose reference name is taken on the child type.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] {
              // With Proj as parent this is no duplicate association, so the check reached is the
              // one for the link name on Emp.
              Sys::Make<TMetaAssociationOneToMany>(c.M, u"Emp.Dept", c->Proj, ToMetaAttributeArray(c->Proj->A(u"Projno")),
                                                   u"Proj.Emps2", c->Emp, ToMetaAttributeArray(c->Emp->A(u"Deptno")),
                                                   TSaveRule::srNone, TDeleteRule::drNone);
            }),
            u"The name is duplicated\r\nMeta data: TMetaReference\r\nName: Emp.Dept");
  EXPECT_EQ(MessageOf<EMetaDataException>([&] {
              Sys::Make<TMetaAssociationOneToMany>(c.M, u"X", c->Dept, ToMetaAttributeArray(c->Dept->A(u"Deptno")), u"Y",
                                                   c->Emp, ToMetaAttributeArray({c->Emp->A(u"Deptno"), c->Emp->A(u"Mgr")}),
                                                   TSaveRule::srNone, TDeleteRule::drNone);
            }),
            u"Association has different attribute count\r\nDept attribute count: 1\r\nEmp attribute count: 2");
  EXPECT_EQ(MessageOf<EMetaDataException>([&] {
              // Emp gives one attribute and the junction's parent reference none. The message
              // names that reference, JP, rather than the junction type.
              Sys::Make<TMetaAssociationManyToMany>(
                  c.M, u"P", c->Emp, ToMetaAttributeArray(c->Emp->A(u"Empno")), u"C", c->Proj,
                  ToMetaAttributeArray(c->Proj->A(u"Projno")), c->EmpProj, u"JP", TMetaAttributeArray{}, u"JC",
                  ToMetaAttributeArray(c->EmpProj->A(u"Projno")));
            }),
            u"Association has different attribute count\r\nEmp attribute count: 1\r\nJP attribute count: 0");
  EXPECT_EQ(c->MetaAssociations()->Count(), associations);
  EXPECT_EQ(c->Emp->MetaReferences()->Count(), empRefs);
  EXPECT_EQ(c->Dept->MetaCollections()->Count(), deptColls);
  // Equal counts would not show that an entry had been replaced, so the first association is
  // compared by identity.
  EXPECT_EQ(c->MetaAssociations()->Items(0), c->DeptEmps);
}

// ------------------------------------------------------------ inheritance

namespace {

// A person and a student in a table of its own, joined one-to-one on the
// key; the generator sits with the person's key.
class TPersonType : public TSimpleType {
  SYS_CLASS(TPersonType, TSimpleType)
 public:
  TPersonType(TMetaModel* M, TMetaTable* T)
      : TSimpleType(M, T, u"Person", {{u"Id", u"ID", false}, {u"Name", u"NAME", true}}) {}

 protected:
  // No base and no join make Person the root of its hierarchy.
  void AfterCreate() override { Sys::Make<TMetaTypeInheritanceTPT>(this, nullptr, nullptr); }
};

// Declares Name on a column NAME that the STUDENT table of the test does not have; the column has
// to be found in the base's table.
class TStudentType : public TSimpleType {
  SYS_CLASS(TStudentType, TSimpleType)
 public:
  TStudentType(TMetaModel* M, TMetaTable* T, TMappedMetaType* Base)
      : TSimpleType(M, T, u"Student", {{u"Id", u"ID", false}, {u"Name", u"NAME", true}, {u"School", u"SCHOOL", true}}),
        FBase(Base) {}

 protected:
  // The join needs this type's Id attribute, so it can be made only here, after the attributes
  // exist, and not in the constructor.
  void AfterCreate() override {
    auto* join = Sys::Make<TMetaAssociationOneToOne>(
        Model(), u"Student.Person", FBase, ToMetaAttributeArray(FBase->MetaAttributes()->Get(u"Id")), u"Person.Student",
        this, ToMetaAttributeArray(MetaAttributes()->Get(u"Id")), TSaveRule::srCascade, TDeleteRule::drCascade);
    // Handing the join to the inheritance makes it the link between the two tables; the test
    // checks that neither type lists it among its references.
    Sys::Make<TMetaTypeInheritanceTPT>(this, FBase, join);
  }

 private:
  TMappedMetaType* FBase;
};

// Only its identity matters: the test compares pointers and never asks it for a value.
class TTestGenerator : public TMetaKeyGenerator {
  SYS_CLASS(TTestGenerator, TMetaKeyGenerator)
 public:
  TTestGenerator(TMetaModel* M, TMetaAttribute* A)
      : TMetaKeyGenerator(M, nullptr, u"Gen", A, TGeneratorType::gtCustom, TGeneratorFires::gfOnInsert) {}
};

}  // namespace

TEST(MetaInheritanceTest, TablePerTypeChildFindsColumnsAndGeneratorAlongItsBase) {
  TMetaModel* m = Sys::Make<TMetaModel>(u"School");
  TMappedMetaType* person = Sys::Make<TPersonType>(m, Table(m, u"PERSON", {u"ID", u"NAME"}));
  Sys::Make<TTestGenerator>(m, person->MetaAttributes()->Get(u"Id"));
  TMappedMetaType* student = Sys::Make<TStudentType>(m, Table(m, u"STUDENT", {u"ID", u"SCHOOL"}), person);

  auto* inh = static_cast<TMetaTypeInheritanceTPT*>(student->Inheritance());
  EXPECT_EQ(inh->Kind(), TInheritanceKind::ikTablePerType);
  EXPECT_EQ(inh->RootMetaType(), person);
  EXPECT_TRUE(student->DerivedFrom(person));
  // The join is no link of either type.
  EXPECT_EQ(student->MetaReferences()->Count(), 0);
  EXPECT_EQ(person->MetaReferences()->Count(), 0);
  EXPECT_EQ(inh->ParentLink()->MetaType(), person);

  // Student has an attribute object of its own, linked to Person's by BaseAttribute. Its column
  // comes from PERSON, since STUDENT has no NAME, while Id exists in both tables and stays with
  // STUDENT.
  TMetaAttribute* name = student->MetaAttributes()->Get(u"Name");
  EXPECT_EQ(name->BaseAttribute(), person->MetaAttributes()->Get(u"Name"));
  EXPECT_EQ(static_cast<TMappedAttribute*>(name)->MetaColumn()->MetaTable()->Name(), u"PERSON");
  EXPECT_EQ(static_cast<TMappedAttribute*>(student->MetaAttributes()->Get(u"Id"))->MetaColumn()->MetaTable()->Name(),
            u"STUDENT");
  // Student's Id has no generator of its own and answers the one of its base attribute. School has
  // no base attribute, and the base of Name has no generator, so both answer null.
  EXPECT_EQ(student->MetaAttributes()->Get(u"Id")->KeyGenerator(), person->MetaAttributes()->Get(u"Id")->KeyGenerator());
  EXPECT_NE(student->MetaAttributes()->Get(u"Id")->KeyGenerator(), nullptr);
  EXPECT_EQ(student->MetaAttributes()->Get(u"School")->KeyGenerator(), nullptr);
  EXPECT_EQ(student->MetaAttributes()->Get(u"Name")->KeyGenerator(), nullptr);
  // The child's remembered answer goes with the base's generator.
  Sys::Free(person->MetaAttributes()->Get(u"Id")->KeyGenerator());
  EXPECT_EQ(student->MetaAttributes()->Get(u"Id")->KeyGenerator(), nullptr);
  Sys::Free(m);
}

TEST(MetaInheritanceTest, TablePerHierarchyNeedsADiscriminator) {
  TMetaModel* m = Sys::Make<TMetaModel>(u"Shapes");
  // Both types are mapped to this one table, which is why a discriminator is needed to tell their
  // rows apart.
  TMetaTable* t = Table(m, u"SHAPE", {u"ID", u"KIND"});
  auto* shape = Sys::Make<TSimpleType>(m, t, u"Shape", std::vector<TSimpleType::TAttr>{{u"Id", u"ID", false}, {u"Kind", u"KIND", false}});
  auto* circle = Sys::Make<TSimpleType>(m, t, u"Circle", std::vector<TSimpleType::TAttr>{{u"Id", u"ID", false}, {u"Kind", u"KIND", false}});
  TMetaAttribute* kind = shape->A(u"Kind");
  kind->SetIsDiscriminator(true);
  Sys::Make<TMetaTypeInheritanceTPH>(shape, nullptr, kind);
  const String message = MessageOf<Sys::EAssertionFailed>([&] { Sys::Make<TMetaTypeInheritanceTPH>(circle, shape, nullptr); });
  // Compares only the 28 characters of the expected text, so whatever the assertion appends to it
  // does not matter.
  EXPECT_EQ(message.View().substr(0, 28), u"Discriminator is not defined");
  // The refused inheritance must be registered on neither side; otherwise the second attempt below
  // would not start from a clean state.
  EXPECT_EQ(circle->Inheritance(), nullptr);
  EXPECT_EQ(shape->Inheritance()->DerivedMetaTypes()->Count(), 0);
  Sys::Make<TMetaTypeInheritanceTPH>(circle, shape, circle->A(u"Kind"));
  // Each type's inheritance keeps that type's own Kind attribute, not the one of the root.
  EXPECT_EQ(static_cast<TMetaTypeInheritanceTPH*>(circle->Inheritance())->Discriminator(), circle->A(u"Kind"));
  // With two types on the table, it answers the root of the hierarchy and not the type that joined
  // last.
  EXPECT_EQ(t->RootMetaType(), shape);
  EXPECT_TRUE(kind->IsDiscriminator());
  Sys::Free(m);
}
