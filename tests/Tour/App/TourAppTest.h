// What the tests of FerrinTour's main window share: a fixture that points
// Sys::Paths (executable's folder, working folder, settings file) at a
// temporary folder and makes the main form there as the program does, the
// settings file's reading, and the run folder laid out from the build's.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sys.Exceptions.h"
#include "Sys.Paths.h"
#include "TestSupport.h"
#include "uFerrinTourForm.h"

namespace Ferrin {
class TEntityConnection;
}
namespace Gui {
class TComboBox;
class TTreeNode;
}

namespace TourApp {

// The message of the Sys::Exception Call raises; "(no error)" when none.
template <class F>
std::string ErrorOf(F Call) {
  return TestSupport::MessageOf<Sys::Exception>(Call).ToUtf8();
}

class TTourAppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the main form (its FormCreate runs) and shows it at 1280x800.
  template <class TFormClass = Demo::TFerrinTourForm>
  TFormClass* Start() {
    auto* form = Sys::Make<TFormClass>(nullptr);
    Form = form;
    Shown();
    return form;
  }
  void Shown();
  // Frees the main form, as the program does after its loop.
  void Stop();

  template <class T>
  T* Control(const char* Name) const {
    return Form->findChild<T*>(QString::fromLatin1(Name));
  }
  Gui::TComboBox* Box(const char* Name) const;
  // The first node of the window's tree labelled Text, in depth-first
  // order; nil when none is.
  Gui::TTreeNode* TreeNode(const char16_t* Text) const;
  // The entries of a box, one per line.
  std::string Entries(const char* Name) const;
  Ferrin::TEntityConnection* Connection() const { return Form->GetConnection(); }

  // The settings file: its path, one value, its whole text, its mode bits.
  std::filesystem::path SettingsFile() const;
  std::string Setting(const char16_t* Section, const char16_t* Key) const;
  std::string SettingsText() const;
  unsigned SettingsMode() const;
  // Writes a file below the folder (folders made as needed).
  void Write(const std::string& Name, const std::string& Text) const;
  // Copies the build's run folder (the scripts and the default database)
  // into the folder, as the build lays it out beside the program.
  void LayOutRunFolder() const;

  // A database of this process on a server and the connection string of
  // it: Odbc is the server's ODBC connection string (database "ferrin"),
  // Dialect its SQL dialect. The database is dropped after the form goes.
  Sys::String PrivateDatabase(const char* Dialect, const char* Odbc);
  // Chooses the provider and the dialect in the boxes, as a user does, and
  // types the connection string.
  void ChooseConnection(const Sys::String& Provider, const Sys::String& Dialect, const Sys::String& ConnectionString);
  // Clicks Create or Drop, answers its question with Yes and expects the
  // message Done.
  void ClickScript(const char* Button, const char* Done);

  // Until the test ends, an error that reaches the application's exception
  // display (a failing handler) is recorded in Errors instead.
  void RecordErrors();
  // The form started over the run folder (LayOutRunFolder) and connected
  // with its Connect button, as a user starts; errors recorded.
  void StartConnected();

  // The texts of the boxes Step shows through the application's own error
  // display (Gui::ShowException, as a user meets it), each closed with OK;
  // the window takes the focus back from each closed box before Step goes
  // on, as a desktop's window manager gives it before the user's next click.
  std::vector<std::string> BoxesShownBy(const std::function<void()>& Step);

  // The first column of every row of a query on the form's connection.
  std::vector<std::string> Column(const Sys::String& SQL) const;
  // The first column of every row of a query on a connection of its own to
  // the run folder's default database, made for the query: what is stored,
  // whatever the form's connection holds or whether it is connected.
  std::vector<std::string> Stored(const Sys::String& SQL) const;

  TestSupport::TTempFolder Temp;
  std::unique_ptr<Sys::TPathsOverride> Paths;
  Demo::TFerrinTourForm* Form = nullptr;
  std::vector<std::string> Errors;

 private:
  std::optional<Sys::TApplicationExceptionHandler> FPreviousHandler;
  Ferrin::TEntityConnection* FAdmin = nullptr;
  Sys::String FDropDatabase;
};

}  // namespace TourApp
