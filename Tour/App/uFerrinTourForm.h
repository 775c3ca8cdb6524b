// FerrinTour's main window: the demonstration browser of TDemoForm filled
// in for the library's entity connection. It lists the registered data
// providers and SQL dialects, owns the one connection every page uses,
// remembers provider, dialect and connection string (with a history of ten)
// in the settings file beside the executable, runs the create and drop
// scripts of the connection's dialect, and shows the about box.
//
// The settings file holds connection strings with their passwords, so it is
// kept readable by its owner only (mode 0600) from the moment it is made;
// the drop-down list of remembered strings shows their passwords masked.
//
// The default connection is the embedded SQLite database of the run folder,
// reached through the dbExpress provider; its path is made absolute from the
// executable's folder, as are the scripts' paths, so the program works from
// any working folder.
#pragma once

#include <QString>
#include <span>

#include "DemoForm.h"
#include "Ferrin.Startup.h"

namespace Ferrin {
class TEntityConnection;
}

namespace Demo {

namespace FerrinTourMsg {
inline constexpr const char16_t* ScriptMissing = u"The script does not exist";
inline constexpr const char16_t* ScriptQuestion = u"Objects required for the demo will be %s. Continue?";
inline constexpr const char16_t* ScriptCreated = u"created in database";
inline constexpr const char16_t* ScriptRemoved = u"removed from database";
inline constexpr const char16_t* DatabaseCreated = u"Database created";
inline constexpr const char16_t* DatabaseDropped = u"Database dropped";
}  // namespace FerrinTourMsg

// One registration of the demonstration tree. A category names its parent
// in Category (nil: below the root; the first category is the root) and has
// no page; a demonstration names its category, page class, selector and
// source folder, and a nil page class marks a page not built yet, which is
// not registered.
struct TDemoRegistration {
  TDemoType Type;
  const char16_t* Name;
  const char16_t* Hint;
  const char16_t* Category;
  TDemoFrameClass PageClass;
  int Selector;
  const char16_t* Folder;
};

class TFerrinTourForm : public TDemoForm {
  SYS_CLASS(TFerrinTourForm, TDemoForm)
 public:
  // The most connection strings the settings file remembers.
  static constexpr int HistoryLimit = 10;

  explicit TFerrinTourForm(Sys::TComponent* AOwner);

  void lbAboutClick(Sys::TObject* Sender) override;
  void FillConnectionLists() override;
  bool LoadSettings() override;
  void SaveSettings() override;
  void SetDefaultConnection() override;
  Ferrin::TDataProvider* SelectedProvider() override;
  Sys::String ProductTitle() override;
  Sys::String ProductCaption() override;
  // Registers every row of DemoRegistrations that has a page (or is a
  // category), in the table's order.
  void RegisterDemos() override;
  Gui::TColor ProductColor() override;
  void ExecCreateScript() override;
  void ExecDropScript() override;
  Ferrin::TEntityConnection* GetConnection() override;
  void Connect(Ferrin::TEntityConnection* Connection) override;
  void Disconnect() override;

  // A user's choice in the provider or dialect box, which disconnects: the
  // open page's edits are posted first, then Change runs; a refused post
  // puts the boxes back on the connection's provider and dialect.
  void ConnectionBoxChosen(void (TFerrinTourForm::*Change)());
  // The provider box's change: disconnects, hands the selected provider to
  // the connection, enables the dialect box for a multi-dialect provider and
  // selects the connection's dialect there.
  void cbProviderChange();
  // The dialect box's change (only while it is enabled): disconnects and
  // sets the connection's dialect name.
  void cbDialectChange();
  // The connection's before-connect event: the connection string is the
  // text of the connection-string box at the moment of connecting.
  void ApplyConnectionString(Sys::TObject* Sender);
  // Create (Drop false) or Drop: posts the open page's edits, asks,
  // connects and runs the script, then disconnects and connects again (the
  // page's data sets close, its contexts forget the rows they read); after
  // Create the page reads the new tables, after Drop there are none.
  void btScriptClick(bool Drop);
  // Runs FileName in one transaction; "The script does not exist" when it
  // is missing.
  void ExecScript(const Sys::String& FileName);

  // The demonstration tree, in registration order: 17 categories, then 86
  // demonstrations.
  static std::span<const TDemoRegistration> DemoRegistrations();

  // The default connection string: the dbExpress SQLite driver on
  // DB/SQLite/demo.db3 below the executable's folder.
  static Sys::String DefaultConnectionString();
  // Scripts/<Dialect>/<Name> below the executable's folder.
  static Sys::String ScriptFileName(const Sys::String& Dialect, const Sys::String& Name);

  const Sys::String& IniFileName() const noexcept { return FIniFileName; }

 protected:
  // The control of that name on the form.
  template <class T>
  T* Control(const char* Name) const {
    return findChild<T*>(QString::fromLatin1(Name));
  }
  // The path of the settings file (computed on first use).
  const Sys::String& SettingsPath();
  // Runs the script of the connection's dialect, then shows Done.
  void ExecDialectScript(const char16_t* Name, const char16_t* Done);

  Sys::String FIniFileName;
};

// ConnectionString with the value of every password pair ("Password" or
// "Pwd", in any letter case) shown as "*****". A value in braces or quotes
// may hold ";".
Sys::String MaskPasswords(const Sys::String& ConnectionString);

// The application's own start-up units, in order, for the application phase
// of Ferrin::InitializeUnits: the demonstration's units, then this unit's,
// which switches the provider manager's package loading on.
std::span<const Ferrin::TUnitStartup> FerrinTourUnits() noexcept;

}  // namespace Demo
