// What the query layer asks of a context. The contexts sit above the query
// compiler and the fluent builder, so these know a context only through
// the ports declared here, which the contexts implement.
#pragma once

namespace Ferrin {

class IStringExpressionContext;
class TMetaModel;
class TSQLDialect;

// What a query compiler asks of the context it compiles for, once per
// query (never per row).
class IQueryContextPort {
 public:
  // The context's model; may be nil.
  virtual TMetaModel* QueryModel() = 0;
  // The dialect of the context's connection; nil while there is none.
  virtual TSQLDialect* QueryDialect() = 0;
  // Refuses to compile without a connection ("Connection is not defined",
  // of the context's class), without its provider ("Data provider is not
  // specified") or its dialect ("SQL Dialect is not defined for this
  // context"), both of the connection's class; all three
  // EEntityComponentException.
  virtual void CheckQueryConnection() = 0;
  // The connection the compiled statements are kept for (nil: none): the
  // compiler empties its query cache when it changes.
  virtual const void* QueryConnectionIdentity() = 0;
  // The answers for the text arguments of a query; nil lets the compiler
  // answer them from the model.
  virtual IStringExpressionContext* StringExpressions() { return nullptr; }

 protected:
  ~IQueryContextPort() = default;
};

// The mark of the contexts the fluent builder accepts: the data contexts
// (a database context is refused). The builder only queries for it.
class ILinqContextPort {
 protected:
  ~ILinqContextPort() = default;
};

}  // namespace Ferrin
