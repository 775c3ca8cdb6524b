// Reading and writing the mapped members of application objects through the
// RTTI registry, for the metadata model, the caches, the contexts, the
// object loader and the entity data sets.
//
// A mapped member may be a field or a property. A field may hold a record
// (a nullable record, or a reference or collection record) that is read or
// written as a whole, or whose own fields and methods are reached in place
// inside the object: a record method invoked here works on the record that
// lies in the object, so its changes stay there.
//
// Where a field is required, any other member raises EInvalidCast.
#pragma once

#include <initializer_list>
#include <span>

#include "Sys.Object.h"
#include "Sys.Strings.h"
#include "Sys.Value.h"

namespace Sys {
class TRttiMember;
class TRttiType;
}  // namespace Sys

namespace Ferrin {

// Class methods only; never instantiated.
class TRttiUtils {
 public:
  TRttiUtils() = delete;

  // The whole value of the field RttiMember of Instance (a whole record for
  // a record field).
  static Sys::TValue GetRecordValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember);
  // Replaces the whole value of the field RttiMember.
  static void SetRecordValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember, const Sys::TValue& Value);
  // The field FieldName of the record held in the field RttiMember, read in
  // place. A record without that field fails an assertion.
  static Sys::TValue GetRecordFieldValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember,
                                         const Sys::String& FieldName);
  // Writes Value into the field FieldName of that record, in place.
  static void SetRecordFieldValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember, const Sys::TValue& Value,
                                  const Sys::String& FieldName);

  // A mapped member's value. With IsNullable, a field is read as its whole
  // nullable record and a property raises ENotSupportedException; without,
  // a field or property is read as it is. Any other member gives an empty
  // value. FieldName (the record's value field) is not used.
  static Sys::TValue GetInstanceMemberValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember, bool IsNullable,
                                            const Sys::String& FieldName);
  // The mirror image; any other member is ignored.
  static void SetInstanceMemberValue(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember,
                                     const Sys::TValue& Value, bool IsNullable, const Sys::String& FieldName);

  // Invokes the method MethodName of the record type of the field RttiMember
  // on the record inside Instance, with Args; returns the method's result
  // (empty for none). A record type without that method fails an assertion.
  static Sys::TValue InvokeInstancePropertyMethod(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember,
                                                  std::span<const Sys::TValue> Args, const Sys::String& MethodName);
  static Sys::TValue InvokeInstancePropertyMethod(Sys::TObject* Instance, const Sys::TRttiMember* RttiMember,
                                                  std::initializer_list<Sys::TValue> Args,
                                                  const Sys::String& MethodName) {
    return InvokeInstancePropertyMethod(Instance, RttiMember, std::span<const Sys::TValue>(Args.begin(), Args.size()),
                                        MethodName);
  }

  // The type of a field or property; nil for any other member.
  static const Sys::TRttiType* GetMemberType(const Sys::TRttiMember* RttiMember);
};

}  // namespace Ferrin
