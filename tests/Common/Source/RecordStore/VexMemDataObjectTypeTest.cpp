// Object types: attribute paths resolved through object and array
// attributes, their chains and texts, the error of a missing attribute, and
// the references that attributes and field descriptors hold on types.
#include <gtest/gtest.h>

#include <string>

#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

using namespace Ferrin;
using TestSupport::MessageOf;

namespace {

// A type filled by hand, as a store with object fields would fill it.
class TTestObjectType : public TObjectType {
  SYS_CLASS(TTestObjectType, TObjectType)
 public:
  // The name and data type are set straight into the inherited fields, so a type can be described
  // here without opening a store.
  TTestObjectType(const char16_t* Name, StoreDataType DataType) {
    FName = Name;
    FDataType = DataType;
  }
  // Appends one attribute and returns it so the fixture can keep the pointer. The number is taken
  // from the count before the list grows, so numbers start at 1: the first attribute gets 0 + 1,
  // the second 1 + 1. Type stays null for scalar attributes and for arrays of scalars.
  TAttribute* Add(const char16_t* Name, StoreDataType DataType, TObjectType* Type = nullptr) {
    auto* attribute = new TAttribute;
    attribute->SetName(Name);
    attribute->SetDataType(DataType);
    attribute->SetObjectType(Type);
    attribute->SetOwner(this);
    attribute->SetAttributeNo(static_cast<uint16_t>(AttributeCount() + 1));
    FAttributes->Add(attribute);
    return attribute;
  }
};

// Person { Name: string; Address: Address { Street, City }; Items: array of
// Item { Code, Qty }; Tags: array of string }.
class VexMemDataObjectTypeTest : public ::testing::Test {
 protected:
  // Inner types are built before the types that use them, because Add needs the finished type to
  // attach. Each attribute takes its own reference, so the creating reference can be released at
  // the end and the whole tree then hangs on Person.
  void SetUp() override {
    auto* address = Sys::Make<TTestObjectType>(u"ADDRESS_T", sdtObject);
    Street = address->Add(u"Street", sdtString);
    address->Add(u"City", sdtString);
    auto* item = Sys::Make<TTestObjectType>(u"ITEM_T", sdtObject);
    Code = item->Add(u"Code", sdtString);
    item->Add(u"Qty", sdtInteger);
    auto* items = Sys::Make<TTestObjectType>(u"ITEMS_T", sdtArray);
    // An array type describes its items through a single attribute, so a path such as Items[3]
    // resolves to this one whatever the index is.
    Element = items->Add(u"ELEMENT", sdtObject, item);
    auto* tags = Sys::Make<TTestObjectType>(u"TAGS_T", sdtArray);
    // With no object type behind the element, a path cannot go on past it, which is why Tags[0].X
    // finds nothing.
    tags->Add(u"ELEMENT", sdtString);
    Person = Sys::Make<TTestObjectType>(u"PERSON_T", sdtObject);
    Name = Person->Add(u"Name", sdtString);
    Person->Add(u"Address", sdtObject, address);
    Person->Add(u"Items", sdtArray, items);
    Person->Add(u"Tags", sdtArray, tags);
    // The attributes hold the types now.
    for (TObjectType* t : {static_cast<TObjectType*>(address), static_cast<TObjectType*>(item),
                           static_cast<TObjectType*>(items), static_cast<TObjectType*>(tags)})
      t->Release();
  }
  void TearDown() override { Person->Release(); }

 public:
  // These members are public because the case table forms pointers to them through the fixture's
  // name, which protected access would not allow from the class that TEST_F derives.
  TTestObjectType* Person = nullptr;
  TAttribute *Name = nullptr, *Street = nullptr, *Code = nullptr, *Element = nullptr;
};

// Names match without regard to case, and spaces before a name are skipped, but a space before the
// bracket is not accepted. An index must be a closed, non-negative number and needs an array
// attribute. Nothing checks it against real data, as only types exist here.
TEST_F(VexMemDataObjectTypeTest, PathsResolveThroughObjectAndArrayAttributes) {
  const struct {
    const char16_t* Path;
    TAttribute* VexMemDataObjectTypeTest::*Expected;  // nil member: no attribute
    const char* Chain;
  } cases[] = {
      {u"NAME", &VexMemDataObjectTypeTest::Name, "Name"},
      {u"name", &VexMemDataObjectTypeTest::Name, "Name"},
      {u"ADDRESS.STREET", &VexMemDataObjectTypeTest::Street, "Address.Street"},
      {u" Address.  street", &VexMemDataObjectTypeTest::Street, "Address.Street"},
      {u"Items[3]", &VexMemDataObjectTypeTest::Element, "Items[3]"},
      {u"Items[3].Code", &VexMemDataObjectTypeTest::Code, "Items[3].Code"},
      {u"Items [3]", nullptr, ""},
      {u"NAME.X", nullptr, ""},
      {u"Name[1]", nullptr, ""},
      {u"Items[x]", nullptr, ""},
      {u"Items[-1]", nullptr, ""},
      {u"Items[3", nullptr, ""},
      {u"Items[3].Nothing", nullptr, ""},
      {u"Tags[0].X", nullptr, ""},
      {u"Address.", nullptr, ""},
      {u"Missing", nullptr, ""},
      {u"", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Sys::String(c.Path).ToUtf8());
    TAttribute* expected = c.Expected ? this->*c.Expected : nullptr;
    EXPECT_EQ(Person->FindAttribute(c.Path), expected);
    // FindAttribute reports a miss with null, while the two Get methods throw. The message repeats
    // the path exactly as the caller wrote it.
    if (!expected) {
      EXPECT_EQ(MessageOf<Sys::Exception>([&] { Person->GetAttribute(c.Path); }),
                u"Attribute " + Sys::String(c.Path) + u" not found");
      EXPECT_THROW(Person->GetAttributeChain(c.Path), Sys::Exception);
      continue;
    }
    EXPECT_EQ(Person->GetAttribute(c.Path), expected);
    // The returned link is the head of the chain, and the attribute sought sits on the last link.
    // The text is built from the declared names, so " Address.  street" comes back as
    // "Address.Street".
    TAttributeChain* chain = Person->GetAttributeChain(c.Path);
    EXPECT_EQ(chain, chain->First());
    EXPECT_EQ(chain->Last()->Attribute(), expected);
    EXPECT_EQ(chain->AsString().ToUtf8(), c.Chain);
    // Freeing the last link frees the chain.
    chain->Last()->Free();
  }
}

// Items[12].Code gives three links: Items, the array element with index 12, and Code. A link
// without an index reports -1.
TEST_F(VexMemDataObjectTypeTest, AChainLinksBothWaysAndAnElementCarriesItsIndex) {
  TAttributeChain* chain = Person->GetAttributeChain(u"Items[12].Code");
  ASSERT_NE(chain->Next(), nullptr);
  TAttributeChain* element = chain->Next();
  EXPECT_EQ(chain->Index(), -1);
  EXPECT_EQ(element->Attribute(), Element);
  EXPECT_EQ(element->Index(), 12);
  EXPECT_EQ(element->Prev(), chain);
  // The text starts at the link it is asked of, so the leading "Items" is absent here.
  EXPECT_EQ(element->AsString().ToUtf8(), "[12].Code");
  EXPECT_EQ(element->Next()->Next(), nullptr);
  // Freeing a link in the middle frees both directions.
  element->Free();
}

TEST_F(VexMemDataObjectTypeTest, AttributesAndFieldsHoldAReferenceOnTheirType) {
  // The local pointer adds no reference; the count of 1 belongs to the Address attribute.
  TObjectType* address = Person->GetAttribute(u"Address")->ObjectType();
  EXPECT_EQ(address->RefCount(), 1);
  TFieldDesc field(TData::StaticMeta());
  field.SetObjectType(address);
  EXPECT_EQ(address->RefCount(), 2);
  {
    // The inner scope ends the copy's life early, so its destructor can be seen to give back the
    // third reference.
    TFieldDesc copy(TData::StaticMeta());
    copy.Assign(&field);
    EXPECT_EQ(copy.ObjectType(), address);
    EXPECT_EQ(address->RefCount(), 3);
  }
  EXPECT_EQ(address->RefCount(), 2);
  field.SetObjectType(nullptr);
  EXPECT_EQ(address->RefCount(), 1);
  EXPECT_EQ(address->Name().ToUtf8(), "ADDRESS_T");
  EXPECT_EQ(address->DataType(), sdtObject);
  EXPECT_EQ(address->AttributeCount(), 2);
  // Positions in the list start at 0, unlike the attribute numbers given by Add.
  EXPECT_EQ(address->Attributes(0), Street);
  EXPECT_EQ(Street->Owner(), address);
  EXPECT_EQ(Street->GetActualName().ToUtf8(), "Street");
}

}  // namespace
