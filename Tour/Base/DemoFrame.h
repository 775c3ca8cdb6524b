// The base class of every demonstration page: its selector, its three data
// contexts (one per mapping style), made on first use over the main form's
// connection and freed by Finalize, and the display of a handler's source
// piece.
//
// A page family's class overrides GetUnitFolder with the folder of its
// sources; a page that prepares itself when shown overrides Initialize, and
// one that reads the database when it starts does so in LoadData.
//
// A user's press on a button of the page posts the page's pending edits
// first (the main form sees every press, PostsBeforePress says which), so
// that what a button does to the data sets never meets a typed value that
// was not stored. A button that acts on the pending edit itself (cancels
// it, posts it or sets a value into it) is left alone: a data-aware
// navigator's.
#pragma once

#include "Gui.Forms.h"

class QAbstractButton;

namespace Ferrin {
class TDataContext;
}
namespace Gui {
class TMemo;
}
namespace Demo::Context {
class TDemoContext;
}
namespace Demo::AttributeContext {
class TDemoContext;
}
namespace Demo::ObjectContext {
class TDemoContext;
}

namespace Demo {

enum class TContextType { ctEntity, ctPlainEntity, ctPlainObject };

namespace DemoFrameMsg {
inline constexpr const char16_t* PatternNameEmpty = u"PatternName can not be empty";
}

class TDemoFrame : public Gui::TFrame {
  SYS_CLASS(TDemoFrame, Gui::TFrame)
 public:
  // Client-aligned, Tahoma of height 11 pixels, ctEntity.
  explicit TDemoFrame(Sys::TComponent* AOwner);
  ~TDemoFrame() override;

  int Selector() const noexcept { return FSelector; }
  void SetSelector(int Value) noexcept { FSelector = Value; }
  TContextType ContextType() const noexcept { return FContextType; }
  void SetContextType(TContextType Value) noexcept { FContextType = Value; }

  // Made on first read over CurrentDemoForm's connection; live until
  // Finalize.
  Context::TDemoContext* DemoContext();
  AttributeContext::TDemoContext* EntityContext();
  ObjectContext::TDemoContext* ObjectContext();
  // The context of ContextType.
  Ferrin::TDataContext* UsedContext();
  Sys::String UnitFolder() const { return GetUnitFolder(); }

  // The folder of the page's sources below the executable's folder.
  virtual Sys::String GetUnitFolder() const;
  // Runs when the page is placed and shown.
  virtual void Initialize();
  // What the page shows of the database from its start: read after
  // Initialize, and again each time the main window brings the database
  // back under the page (its Connect, its Create), so that the page then
  // shows what it shows on a fresh connection. Nothing here.
  virtual void LoadData();
  // The tables went from under the page (the window's Drop): it shows none
  // of their rows. Every string grid of the page keeps its header row
  // alone; the data sets closed with the connection.
  void ClearData();
  // Frees the contexts; overrides call the inherited operation.
  virtual void Finalize();
  // Before the page goes (another page opened, the window closing): every
  // open data set the page owns leaves its record as a move does
  // (CheckBrowseMode: what its controls hold is written, an edit posted).
  // Raises, and the page stays, when one refuses.
  void PostEdits();
  // Whether a user's press on Button, a button of the page, posts the
  // page's edits first: every one does, but one of a data-aware navigator
  // (each of them posts, cancels or moves the record its own way).
  bool PostsBeforePress(const QAbstractButton* Button) const;
  virtual void SetDebug(bool Value);

  // The source piece of Button's click handler (of the routine
  // ProcedureName) of the main form's selected demonstration; into a memo
  // with the caret at the top.
  void ShowDemoPiece(const QAbstractButton* Button, Sys::TStrings* Strings);
  void ShowDemoPiece(const QAbstractButton* Button, Gui::TMemo* Memo);
  void ShowDemoPiece(const Sys::String& ProcedureName, Sys::TStrings* Strings);
  void ShowDemoPiece(const Sys::String& ProcedureName, Gui::TMemo* Memo);

  // True when NameToVerify is empty or equals PatternName without regard
  // to case; raises "PatternName can not be empty".
  bool CheckProperty(const Sys::String& PatternName, const Sys::String& NameToVerify) const;

 private:
  int FSelector = 0;
  Context::TDemoContext* FDemoContext = nullptr;
  AttributeContext::TDemoContext* FEntityContext = nullptr;
  ObjectContext::TDemoContext* FObjectContext = nullptr;
  TContextType FContextType = TContextType::ctEntity;
};

}  // namespace Demo
