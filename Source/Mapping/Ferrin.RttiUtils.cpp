// Member access by reflection: whole values, record fields and record
// methods in place, and the nullable-property refusal.
#include "Ferrin.RttiUtils.h"

#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Rtti.h"

namespace Ferrin::Detail::RttiUtils {

// Reads, writes and invokes object members through RTTI descriptors. The record methods and the
// method invocation insist on a field, checked by AsField, because they need the record's storage
// inside the object. The instance member methods accept a field or a property and choose by the
// descriptor's runtime class. No state is kept between calls, so they can be made in any order.
constexpr const char* SAssertSource = "Ferrin.RttiUtils";
constexpr const char16_t* SNullableProperty =
    u"A [Column] attribute can not be used on class property of a nullable type";
constexpr const char16_t* SMethodNotFound = u"Method %s is not found in the %s.%s field";
constexpr const char16_t* SFieldNotFound = u"Field %s is not found in the %s.%s field";

// The member as a field; EInvalidCast for any other member.
const Sys::TRttiField* AsField(const Sys::TRttiMember* member) {
  // A null member also ends in the invalid cast, since a dynamic_cast of null gives null.
  const auto* field = dynamic_cast<const Sys::TRttiField*>(member);
  if (!field) Sys::RaiseInvalidCast();
  return field;
}

// The field FieldName of the record type of the field `outer`.
const Sys::TRttiField* InnerField(const Sys::TRttiField* outer, const Sys::String& fieldName) {
  // The lookup goes through the record type, so the field returned is relative to the start of the
  // record, not of the object; callers must pair it with the record's address.
  const Sys::TRttiField* inner = outer->FieldType()->GetField(fieldName);
  SYS_ASSERT_UNIT(SAssertSource, inner != nullptr,
                  Sys::Format(SFieldNotFound, fieldName, outer->Parent()->Name(), outer->Name()));
  return inner;
}

// Called ahead of the property's getter or setter, so a refused access leaves the object
// untouched.
[[noreturn]] void RaiseNullableProperty() { throw Sys::ENotSupportedException(SNullableProperty); }

}  // namespace Ferrin::Detail::RttiUtils

namespace Ferrin {

Sys::TValue TRttiUtils::GetRecordValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember) {
  return Detail::RttiUtils::AsField(RttiMember)->GetValue(Instance);
}

void TRttiUtils::SetRecordValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember, const Sys::TValue& Value) {
  Detail::RttiUtils::AsField(RttiMember)->SetValue(Instance, Value);
}

Sys::TValue TRttiUtils::GetRecordFieldValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember,
                                            const Sys::String& FieldName) {
  const Sys::TRttiField* outer = Detail::RttiUtils::AsField(RttiMember);
  // Two steps are needed: the outer field gives the record's address, and the inner field reads
  // from there. With the record at offset 16 and the inner field at offset 8 within it, the read
  // lands at offset 24 of the object. Passing Instance directly would read offset 8.
  return Detail::RttiUtils::InnerField(outer, FieldName)->GetValue(outer->GetAddress(Instance));
}

void TRttiUtils::SetRecordFieldValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember,
                                     const Sys::TValue& Value, const Sys::String& FieldName) {
  const Sys::TRttiField* outer = Detail::RttiUtils::AsField(RttiMember);
  // Writing through the record's address changes this one field in the object itself; the record's
  // other fields keep their values, unlike with SetRecordValue.
  Detail::RttiUtils::InnerField(outer, FieldName)->SetValue(outer->GetAddress(Instance), Value);
}

Sys::TValue TRttiUtils::GetInstanceMemberValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember,
                                               bool IsNullable, const Sys::String& FieldName) {
  (void)FieldName;
  // Fields are handled before IsNullable is looked at, so the flag never blocks a field.
  if (const auto* field = dynamic_cast<const Sys::TRttiField*>(RttiMember)) return field->GetValue(Instance);
  if (const auto* prop = dynamic_cast<const Sys::TRttiProperty*>(RttiMember)) {
    if (IsNullable) Detail::RttiUtils::RaiseNullableProperty();
    return prop->GetValue(Instance);
  }
  // A caller can't tell an unsupported kind of member from one whose value is empty; no exception
  // marks the difference.
  return Sys::TValue();
}

void TRttiUtils::SetInstanceMemberValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember,
                                        const Sys::TValue& Value, bool IsNullable, const Sys::String& FieldName) {
  (void)FieldName;
  if (const auto* field = dynamic_cast<const Sys::TRttiField*>(RttiMember)) {
    // Value must already suit the field's type, which for a nullable field is the whole record and
    // not the value inside it.
    field->SetValue(Instance, Value);
  } else if (const auto* prop = dynamic_cast<const Sys::TRttiProperty*>(RttiMember)) {
    if (IsNullable) Detail::RttiUtils::RaiseNullableProperty();
    prop->SetValue(Instance, Value);
  }
}

Sys::TValue TRttiUtils::InvokeInstancePropertyMethod(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember,
                                                     std::span<const Sys::TValue> Args, const Sys::String& MethodName) {
  const Sys::TRttiField* field = Detail::RttiUtils::AsField(RttiMember);
  // The method is searched for in the field's type, not in the class of Instance, and the
  // assertion on it precedes the call.
  const Sys::TRttiMethod* method = field->FieldType()->GetMethod(MethodName);
  SYS_ASSERT_UNIT(Detail::RttiUtils::SAssertSource, method != nullptr,
                  Sys::Format(Detail::RttiUtils::SMethodNotFound, MethodName, field->Parent()->Name(), field->Name()));
  // By address: the method works on the record inside the object.
  return method->Invoke(field->GetAddress(Instance), Args);
}

// A nullable field yields its record type, not the type of the value it wraps. GetRttiDataType
// resolves such a type through the nullable table, and it turns the null given for other members
// into Unknown.
const Sys::TRttiType* TRttiUtils::GetMemberType(const Sys::TRttiMember* RttiMember) {
  if (const auto* field = dynamic_cast<const Sys::TRttiField*>(RttiMember)) return field->FieldType();
  if (const auto* prop = dynamic_cast<const Sys::TRttiProperty*>(RttiMember)) return prop->PropertyType();
  return nullptr;
}

}  // namespace Ferrin
