// The library's exception hierarchy. Every library error names the class of
// the object that detected it; the message then starts with a header line
// "[ClassName]" and an empty line.
#pragma once

#include "Sys.Exceptions.h"

namespace Ferrin {

class EBaseEntityException : public Sys::Exception {
  SYS_CLASS(EBaseEntityException, Sys::Exception)
 public:
  // Create: AMsg is taken literally (a percent sign in it stays as it is).
  EBaseEntityException(Sys::TClass aClass, const Sys::String& aMsg)
      : Exception(ComposeMessage(aClass, aMsg)), FClass(aClass) {}

  Sys::TClass SourceClass() const noexcept { return FClass; }

  // The error text grows once per layer: with a raising class, Text and a
  // line break go in front of the message and the raising class is
  // dropped, so outer layers leave the message alone. Rethrow with `throw;`
  // to raise the same class again.
  void PrependText(const Sys::String& Text) {
    if (!FClass) return;
    SetMessage(Text + u"\r\n" + Message());
    FClass = nullptr;
  }

  // The message becomes Text as it stands and the raising class is dropped:
  // the same class raised again with a new message. Rethrow with `throw;`.
  void ReplaceMessage(const Sys::String& Text) {
    SetMessage(Text);
    FClass = nullptr;
  }

  // "[" class name "]" CRLF CRLF text; the bare text when aClass is nil.
  static Sys::String ComposeMessage(Sys::TClass aClass, const Sys::String& aMsg);

 private:
  Sys::TClass FClass;
};

// CreateFmt: the message is Fmt formatted with Args under the class header.
//   throw CreateFmt<EValueException>(ClassType(), u"Data type: %s", name);
template <class E, class... A>
E CreateFmt(Sys::TClass aClass, const Sys::String& fmt, const A&... args) {
  static_assert(std::is_base_of_v<EBaseEntityException, E>);
  return E(aClass, Sys::Format(fmt, args...));
}

#define FERRIN_ENTITY_EXCEPTION(Name, Base) \
  class Name : public Base {                \
    SYS_CLASS(Name, Base)                   \
   public:                                  \
    using Base::Base;                       \
  };

FERRIN_ENTITY_EXCEPTION(ENullableTypeException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EDictionaryException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EMetaDataException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EValueException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EExpressionException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(ELINQException, EExpressionException)
FERRIN_ENTITY_EXCEPTION(ELINQParserException, ELINQException)
FERRIN_ENTITY_EXCEPTION(ESQLDialectException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EEntityComponentException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EEntityException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EDataContextException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EEntityConnectionException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EMetaEntityException, EBaseEntityException)
FERRIN_ENTITY_EXCEPTION(EProviderException, EBaseEntityException)

#undef FERRIN_ENTITY_EXCEPTION

}  // namespace Ferrin
