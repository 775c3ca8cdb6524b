// The platform's exception classes and always-on assertions.
//
// Exceptions are thrown by value and caught by reference. Code that adds text
// in front of a message and raises the same class again calls SetMessage on
// the caught object and rethrows with `throw;`.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "Sys.Format.h"
#include "Sys.Object.h"

namespace Sys {

class Exception : public TObject, public std::exception {
  SYS_CLASS(Exception, TObject)
 public:
  explicit Exception(const String& msg) : FMessage(msg) {}
  Exception(const char16_t* msg) : FMessage(msg) {}
  template <class... A>
  static Exception CreateFmt(const String& fmt, const A&... args) {
    return Exception(Format(fmt, args...));
  }

  const String& Message() const noexcept { return FMessage; }
  void SetMessage(const String& msg) {
    FMessage = msg;
    FWhat.clear();
  }
  const char* what() const noexcept override;

 private:
  String FMessage;
  mutable std::string FWhat;
};

// Declares an exception class that adds nothing but its name.
#define SYS_EXCEPTION(Name, Base)        \
  class Name : public Base {             \
    SYS_CLASS(Name, Base)                \
   public:                               \
    using Base::Base;                    \
  };

SYS_EXCEPTION(EAbort, Exception)
SYS_EXCEPTION(EConvertError, Exception)
SYS_EXCEPTION(EListError, Exception)
SYS_EXCEPTION(EStringListError, Exception)
SYS_EXCEPTION(EVariantError, Exception)
SYS_EXCEPTION(EMathError, Exception)
SYS_EXCEPTION(EOverflow, EMathError)
SYS_EXCEPTION(EUnderflow, EMathError)
SYS_EXCEPTION(EInvalidOp, EMathError)
SYS_EXCEPTION(EZeroDivide, EMathError)
SYS_EXCEPTION(EIntError, Exception)
SYS_EXCEPTION(EIntOverflow, EIntError)
SYS_EXCEPTION(EDivByZero, EIntError)
SYS_EXCEPTION(ERangeError, EIntError)
SYS_EXCEPTION(EInvalidCast, Exception)
SYS_EXCEPTION(EIntfCastError, Exception)
SYS_EXCEPTION(EAbstractError, Exception)
SYS_EXCEPTION(EAssertionFailed, Exception)
SYS_EXCEPTION(ENotSupportedException, Exception)
SYS_EXCEPTION(ENotImplemented, Exception)
SYS_EXCEPTION(EArgumentException, Exception)
SYS_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
SYS_EXCEPTION(EOutOfMemory, Exception)
SYS_EXCEPTION(EOSError, Exception)
SYS_EXCEPTION(EStreamError, Exception)
SYS_EXCEPTION(EComponentError, Exception)
SYS_EXCEPTION(EFileStreamError, EStreamError)
SYS_EXCEPTION(EFCreateError, EFileStreamError)
SYS_EXCEPTION(EFOpenError, EFileStreamError)
SYS_EXCEPTION(EReadError, EStreamError)
SYS_EXCEPTION(EWriteError, EStreamError)
SYS_EXCEPTION(EZLibError, Exception)
SYS_EXCEPTION(EZCompressionError, EZLibError)
SYS_EXCEPTION(EZDecompressionError, EZLibError)

// The platform's fixed texts, kept in one place.
namespace Msg {
inline constexpr const char16_t* SInvalidInteger = u"'%s' is not a valid integer value";
inline constexpr const char16_t* SInvalidFloat = u"'%s' is not a valid floating point value";
inline constexpr const char16_t* SInvalidGUID = u"'%s' is not a valid GUID value";
inline constexpr const char16_t* SInvalidBoolean = u"'%s' is not a valid boolean value";
inline constexpr const char16_t* SInvalidFormat = u"Format '%s' invalid or incompatible with argument";
inline constexpr const char16_t* SArgumentMissing = u"No argument for format '%s'";
inline constexpr const char16_t* SListCapacityError = u"List capacity out of bounds";
inline constexpr const char16_t* SListCountError = u"List count out of bounds (%d)";
inline constexpr const char16_t* SListIndexError = u"List index out of bounds (%d)";
inline constexpr const char16_t* SDuplicateItem = u"List does not allow duplicates";
inline constexpr const char16_t* SIndexOutOfRange = u"Index out of range";
inline constexpr const char16_t* SDuplicateString = u"String list does not allow duplicates";
inline constexpr const char16_t* SSortedListError = u"Operation not allowed on sorted list";
inline constexpr const char16_t* SIntfCastError = u"Interface not supported";
inline constexpr const char16_t* SInvalidCast = u"Invalid class typecast";
inline constexpr const char16_t* SAbstractError = u"Abstract Error";
inline constexpr const char16_t* SAssertionFailed = u"Assertion failed";
inline constexpr const char16_t* SOutOfMemory = u"Out of memory";
inline constexpr const char16_t* SOverflow = u"Floating point overflow";
inline constexpr const char16_t* SInvalidOp = u"Invalid floating point operation";
inline constexpr const char16_t* SZeroDivide = u"Floating point division by zero";
inline constexpr const char16_t* SIntOverflow = u"Integer overflow";
inline constexpr const char16_t* SDivByZero = u"Division by zero";
inline constexpr const char16_t* SRangeError = u"Range check error";
inline constexpr const char16_t* SFCreateError = u"Cannot create file \"%s\". %s";
inline constexpr const char16_t* SFOpenError = u"Cannot open file \"%s\". %s";
inline constexpr const char16_t* SReadError = u"Stream read error";
inline constexpr const char16_t* SWriteError = u"Stream write error";
inline constexpr const char16_t* SMemoryStreamError = u"Out of memory while expanding memory stream";
inline constexpr const char16_t* SAssignError = u"Cannot assign a %s to a %s";
inline constexpr const char16_t* SInvalidName = u"'%s' is not a valid component name";
inline constexpr const char16_t* SDuplicateName = u"A component named %s already exists";
inline constexpr const char16_t* SOSError = u"System Error.  Code: %d.\r\n%s";
}  // namespace Msg

// The application's exception display. Code that must not let an exception
// travel on (a handler called from an event loop, a timer) catches it and
// calls HandleApplicationException inside the catch block: an EAbort ends
// there silently; any other exception goes to the installed handler with the
// Sender given, or, with none installed, its class and message are written
// to the standard error stream. An exception that is no std::exception
// reaches the handler as an Exception "Unknown exception". A handler that
// raises itself is reported on the standard error stream; nothing leaves
// HandleApplicationException.
using TApplicationExceptionHandler = std::function<void(TObject* Sender, const std::exception& E)>;
// Installs Handler (an empty one restores the standard error stream) and
// returns the one installed before.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler);
void HandleApplicationException(TObject* Sender = nullptr) noexcept;
// The text an exception display shows: Message() of a Sys::Exception,
// what() of another.
String ExceptionMessage(const std::exception& E);

// Raises the platform's run-time errors with their texts.
[[noreturn]] void RaiseOverflow();
[[noreturn]] void RaiseInvalidOp();
[[noreturn]] void RaiseZeroDivide();
[[noreturn]] void RaiseIntOverflow();
[[noreturn]] void RaiseDivByZero();
[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseOutOfMemory();
[[noreturn]] void RaiseInvalidCast();
[[noreturn]] void RaiseAbstractError();

// Assertion failure: raises EAssertionFailed with "text (source, line N)".
// An empty text gives the platform's "Assertion failed".
[[noreturn]] void AssertFailed(const String& text, const char* source, int line);

// The file's base name, the source an assertion names unless its unit gives
// its own (SYS_ASSERT_UNIT).
const char* SourceBaseName(const char* path) noexcept;

}  // namespace Sys

// Always on, in every build.
#define SYS_ASSERT(cond) \
  ((cond) ? (void)0 : ::Sys::AssertFailed(::Sys::String(), ::Sys::SourceBaseName(__FILE__), __LINE__))
#define SYS_ASSERT_MSG(cond, text) \
  ((cond) ? (void)0 : ::Sys::AssertFailed(::Sys::String(text), ::Sys::SourceBaseName(__FILE__), __LINE__))
// With the source name the unit reports (for example "KSParser").
#define SYS_ASSERT_UNIT(source, cond, text) \
  ((cond) ? (void)0 : ::Sys::AssertFailed(::Sys::String(text), source, __LINE__))
