// The main window: the page view, the file list, the replacement box, the marker field, the two
// progress bars, the five buttons and the caption timer, with the handlers of the commands.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ChangeRecorder.h"
#include "platform/Folder.h"
#include "platform/PagePlaces.h"
#include "vcl/gui/Dialogs.h"
#include "vcl/gui/ExtCtrls.h"
#include "vcl/gui/Forms.h"
#include "vcl/gui/Gauges.h"
#include "vcl/gui/StdCtrls.h"

// What lowercasing the names below a folder did: the files and folders renamed, the references
// mended to their new names, and what failed.
struct FolderLowercasing {
  long renamed = 0;
  long mended = 0;
  std::vector<std::string> errors;
};

// Lowercases the names of the files and folders below a folder and mends the references of the
// pages there to them.
using LowercaseFolderService = std::function<FolderLowercasing(const std::string& folder)>;

// Begins the journal of a run of `command` over the listed files, which `quillbrook-cli undo`
// takes the run back with; the journal is finished when the recorder is dropped. Raises the
// failure to begin it, and then nothing is changed.
using JournalService = std::function<std::unique_ptr<platform::ChangeRecorder>(
    const std::string& command, const vcl::TStrings& files)>;

class TForm1 : public vcl::TForm {
 public:
  explicit TForm1(vcl::TApplication& application);

  vcl::TMemo* Memo1;      // the page view
  vcl::TButton* Button1;  // "Replace String"
  vcl::TButton* Button2;  // "Exit"
  vcl::TButton* Button3;  // "Load File List"
  vcl::TOpenDialog* OpenDialog1;
  vcl::TMemo* Memo2;      // the file list
  vcl::TMemo* Memo3;      // the replacement text
  vcl::TButton* Button4;  // "Load New String"
  vcl::TButton* Button5;  // "File to Low.Case"
  vcl::TGauge* Gauge1;    // progress of the current page
  vcl::TTimer* Timer1;    // shows the number of listed files in the caption
  vcl::TGauge* Gauge2;    // progress over all pages
  vcl::TEdit* Edit1;      // the marker

  // When set, "File to Low.Case" offers it for the files the pages reference that were not
  // listed; unset, it renames the listed files only.
  LowercaseFolderService LowercaseFolder;
  // When set, "Replace String" and "File to Low.Case" keep a journal of what they change.
  JournalService Journal;

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Timer1Timer();
  void Memo2DropFiles(const std::vector<std::string>& files);

  // Puts files after the last line of the file list, as "Load File List" does; a folder stands
  // for the pages under it, found as the batch command finds them. For the files named on the
  // command line and those dropped on the list. Each page found under a folder is kept with
  // that folder as the walk opened it, so that a run reaches it from there one name at a time,
  // following no link, as the batch command reaches a walked page.
  void AddToFileList(const std::vector<std::string>& paths);

 private:
  void OfferToLowercaseTheFolder();
  // Tells `places` of the lines of the file list that are pages found under a folder.
  void AddWalkedPages(platform::PagePlaces& places) const;
  // For each line of the file list, the folder it was found under, or "".
  std::vector<std::string> WalkedRoots() const;

  // The folder each page found under a folder was found in, by the line that names it.
  std::map<std::string, std::shared_ptr<const platform::Folder>> walked_from_;
};

extern TForm1* Form1;

// The caption during a replace run: "Quillbrook   - \"<path>\"  последняя удачно загруженная
// страница".
std::string RunCaption(const std::string& path);
