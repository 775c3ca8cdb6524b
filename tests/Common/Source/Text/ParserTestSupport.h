// What the lexer's tests share: ownership of a parser or table made in two
// phases, and a lexeme table made from pairs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "Ferrin.Common.Parser.h"
#include "TestSupport.h"

namespace ParserTestSupport {

// Owns a parser made in two phases.
template <class P = Ferrin::TParser>
struct TOwned {
  P* Ptr;
  explicit TOwned(P* p) : Ptr(p) {}
  ~TOwned() { Sys::Free(Ptr); }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  P* operator->() const { return Ptr; }
};

// A lexeme table from (text, code) pairs, sorted, as the tables are used.
inline Ferrin::TLexemList* MakeTable(std::initializer_list<std::pair<const char*, int32_t>> items) {
  Ferrin::TLexemList* t = Sys::Make<Ferrin::TLexemList>();
  for (const auto& [text, code] : items) t->Add(TestSupport::S(text), code);
  t->Sort();
  return t;
}

}  // namespace ParserTestSupport
