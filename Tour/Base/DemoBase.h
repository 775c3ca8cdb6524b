// The registry of the demonstration tree: one TDemo per node (a category or
// a demonstration with its page class), owned by TDemos, which builds the
// tree's nodes, collects the HTML rows of the category pages and selects
// the demonstration whose page is shown.
//
// Identity numbers. A demonstration is referred to by a number unique for
// the run (category links, the registry's lookups): a serial given to each
// TDemo when it is made, never reused.
//
// Sources. A page's unit source is the .cpp named after the unit that
// declares its class (the class's UnitName), its form text the .ui of that
// name; both lie in the page's UnitFolder below the executable's folder.
// LoadDemoPiece cuts one routine out of the unit source (ExtractDemoPiece).
#pragma once

#include <QPointer>

#include "Sys.Classes.h"
#include "Sys.Object.h"

class QAbstractButton;

namespace Gui {
class IShell;
class TTreeNode;
class TTreeNodes;
}  // namespace Gui

namespace Demo {

class TDemoFrame;

enum class TDemoType { dtDemo, dtCategory };

// The class reference of a page: Create(AOwner) makes one. Registrations
// pass classes that inherit from TDemoFrame.
using TDemoFrameClass = Sys::TComponentClass;

namespace DemoBaseMsg {
inline constexpr const char16_t* TreeNodesNotSet = u"TreeNodes should be set";
inline constexpr const char16_t* DemoCategoryWrong = u"DemoCategory is wrong";
inline constexpr const char16_t* NoSelectedDemo = u"No selected demo";
inline constexpr const char16_t* NotAPageClass = u"%s is no demonstration page class";
}  // namespace DemoBaseMsg

// The extensions of a page's unit source and form text.
inline constexpr const char16_t* UnitSourceExt = u".cpp";
inline constexpr const char16_t* FormTextExt = u".ui";

class TDemo : public Sys::TObject {
  SYS_CLASS(TDemo, Sys::TObject)
 public:
  // An empty FileName or Folder stands for Name.
  TDemo(const Sys::String& Name, const Sys::String& Hint, const Sys::String& Description, TDemoType DemoType,
        TDemoFrameClass FrameClass, int Selector, const Sys::String& FileName, const Sys::String& Folder);
  // Frees the page.
  ~TDemo() override;
  TDemo(const TDemo&) = delete;
  TDemo& operator=(const TDemo&) = delete;

  const Sys::String& Name() const noexcept { return FName; }
  const Sys::String& Hint() const noexcept { return FHint; }
  const Sys::String& Description() const noexcept { return FDescription; }
  TDemoType DemoType() const noexcept { return FDemoType; }
  TDemoFrameClass FrameClass() const noexcept { return FFrameClass; }
  // The page while it exists.
  TDemoFrame* Frame() const noexcept;
  int Selector() const noexcept { return FSelector; }
  Gui::TTreeNode* Node() const noexcept { return FNode; }
  // The identity number.
  int Identity() const noexcept { return FIdentity; }

  // The page's unit source and form text (the page must exist).
  Sys::String FullUnitName() const;
  Sys::String FullDFMName() const;

  // Finalizes and frees the page, if any.
  void FreeFrame();
  // The unit source (form text) into Strings; empty for a category or a
  // missing file.
  void LoadDemoCode(Sys::TStrings* Strings) const;
  void LoadFormCode(Sys::TStrings* Strings) const;
  // The body of the page's click handler of Button.
  void LoadDemoPiece(const QAbstractButton* Button, Sys::TStrings* Strings) const;
  // The body of the page's routine ProcedureName.
  void LoadDemoPiece(const Sys::String& ProcedureName, Sys::TStrings* Strings) const;
  // The folder of the sources: the executable's folder and FFolder.
  Sys::String DemoFolder() const;
  // Opens the sources' folder through Shell; nothing for a category. False
  // when the shell could not open it.
  bool OpenDemoFolder(Gui::IShell& Shell) const;

 protected:
  friend class TDemos;

  // Cuts the routine whose heading line contains Heading out of the unit
  // source: its lines after the heading, up to the unit's end or the next
  // routine of the page class, without trailing blank lines and without
  // the lines that call the inherited handler or show the piece. The body's
  // braces go with the heading: when the heading line opens the body, its
  // closing brace line goes too.
  void ExtractDemoPiece(const Sys::String& Heading, Sys::TStrings* Strings) const;
  void LoadFile(const Sys::String& FileName, Sys::TStrings* Strings) const;
  // The page's class name, upper-cased (the page must exist).
  Sys::String PageClassName() const;

  Sys::String FName;
  Sys::String FFileName;
  Sys::String FHint;
  Sys::String FDescription;
  Sys::String FFolder;
  TDemoType FDemoType;
  TDemoFrameClass FFrameClass;
  // Guarded: a page also goes when its Qt parent is deleted first.
  QPointer<TDemoFrame> FFrame;
  int FSelector;
  Gui::TTreeNode* FNode = nullptr;
  int FIdentity;
};

class TDemos : public Sys::TObject {
  SYS_CLASS(TDemos, Sys::TObject)
 public:
  // TreeNodes: the tree's nodes, whose data the registry keeps; raises
  // "TreeNodes should be set" for nil.
  explicit TDemos(Gui::TTreeNodes* TreeNodes);
  ~TDemos() override;
  TDemos(const TDemos&) = delete;
  TDemos& operator=(const TDemos&) = delete;

  // Frees every node's TDemo and clears the node's data with it; the nodes
  // stay.
  void Clear();

  // Below the tree's first node; the first category of an empty tree
  // becomes that node.
  void RegisterCategory(const Sys::String& CategoryName, const Sys::String& Hint, int ImgIndex = -1,
                        bool SupplementaryDemo = false);
  // Below the category ParentCategory; at the top level when there is none.
  void RegisterCategory(const Sys::String& CategoryName, const Sys::String& Hint, const Sys::String& ParentCategory,
                        int ImgIndex = -1, bool SupplementaryDemo = false);
  // Raises "DemoCategory is wrong" when DemoCategory names no category.
  void RegisterDemo(const Sys::String& DemoName, const Sys::String& DemoHint, const Sys::String& DemoDescription,
                    const Sys::String& DemoCategory, TDemoFrameClass FrameClass, int Selector, int ImgIndex = -1,
                    const Sys::String& FileName = {}, const Sys::String& Folder = {}, bool SupplementaryDemo = false);

  // Shows the page of the demonstration with this identity number: the
  // page of the one selected before is hidden (a category's) or freed (a
  // demonstration's); a missing page is made. Answers the demonstration,
  // nil when the number is unknown.
  TDemo* SelectDemo(int DemoIndex);
  // The tree position of the demonstration's node; -1 when unknown.
  int GetDemoIndex(int Identity) const;
  // The demonstration with this identity number; nil when unknown.
  TDemo* GetItems(int Identity) const;
  // Raises "No selected demo" when none was selected.
  TDemo* SelectedDemo() const;

  // The HTML page of the category Demo, one line per entry (owned by the
  // caller).
  Sys::TStringList* BuildCategoryPage(TDemo* Demo) const;

 protected:
  Gui::TTreeNode* FindCategory(const Sys::String& Name) const;
  void AddCategory(Gui::TTreeNode* Parent, const Sys::String& CategoryName, const Sys::String& Hint, int ImgIndex,
                   bool SupplementaryDemo);
  void CollectCategoryTables(Gui::TTreeNode* Node, Sys::TStrings* Lines) const;

  Gui::TTreeNodes* FDemoTreeNodes;
  TDemo* FSelectedDemo = nullptr;
  Sys::TStringList* FSupplementaryDemosDescription;
};

// The TDemo kept as Node's data; nil for none.
TDemo* DemoOf(const Gui::TTreeNode* Node);

}  // namespace Demo
