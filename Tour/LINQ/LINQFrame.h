// The base page of the query demonstrations: it runs the query its selector
// picks when it loads its data (when it starts and when the database comes
// back), fills the grid with the result's rows, shows the source of the
// method that built the query and the SQL text the context's query
// compiler made of it. The SQL text is shown also when the
// query fails, so that one sees what the compiler produced for the
// connection's dialect.
//
// A subclass per operator family (LINQFrameSelect ... LINQFrameQuant) holds
// the family's queries, each built and run in a method named by its piece
// name, and answers ExecuteQuery with a switch over its selectors. Every
// query runs in the code-mapped context (DemoContext).
#pragma once

#include "DemoFrame.h"
#include "Ferrin.Enumerable.h"

namespace Ui {
class LINQFrame;
}

namespace Demo {

namespace LINQFrameMsg {
// A selector the page class has no query for: the page class, the selector.
inline constexpr const char16_t* NoQueryForSelector = u"%s has no query for selector %d";
}  // namespace LINQFrameMsg

// What a query page's method answers: the query's result.
using TQueryResult = Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>;

class TFrameLINQ : public TDemoFrame {
  SYS_CLASS(TFrameLINQ, TDemoFrame)
 public:
  explicit TFrameLINQ(Sys::TComponent* AOwner);
  ~TFrameLINQ() override;

  // "LINQ".
  Sys::String GetUnitFolder() const override;
  // RunQuery with the page's selector.
  void LoadData() override;
  void Finalize() override;

  // Builds and runs the query of Selector; PieceName is the name of the
  // method that did it. Nothing here: a selector no subclass handles leaves
  // Result nil and PieceName empty.
  virtual void ExecuteQuery(int Selector, Sys::String& PieceName, TQueryResult& Result);

  // ExecuteQuery, FillGrid, the method's source into mmQueryDescription and
  // the compiled SQL into mmSQL. On any failure mmSQL shows the SQL of the
  // compiler's last compiled statement (kept as it was when there is none)
  // and the exception goes on. A selector without a query fails with
  // "<page class> has no query for selector <n>".
  void RunQuery(int Selector);
  // One column per meta attribute of the result's meta type, headed by
  // the attribute's name; one row per element, a null value as an empty
  // cell. An empty result leaves the header row only.
  void FillGrid(const TQueryResult& Result);

  Ui::LINQFrame* Ui;

 protected:
  // The SQL text of the code-mapped context's last compiled statement
  // into mmSQL; nothing when there is none.
  void ShowLastSQL();
};

}  // namespace Demo
