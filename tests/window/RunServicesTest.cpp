// The services the program gives its main window, on the library of runs: lowercasing the
// names below a folder with the mending of the references to them, and the journal that lets
// `quillbrook-cli undo` take the window's run back.
#include "window/RunServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

TEST(RunServicesTest, LowercasesBelowTheFolderMendsTheReferencesAndIsUndoneByTheBatchCommand) {
  TempDir dir;
  const std::string page = "<a href=\"About.HTML\"><img src=\"Pics/Logo.GIF\">\r\n";
  dir.Write("Site/Index.HTM", page);
  dir.Write("Site/About.HTML", "<link href=\"pics/Style.CSS\" rel=\"stylesheet\">");
  dir.Write("Site/Pics/Logo.GIF", "g");
  dir.Write("Site/Pics/Style.CSS", "p{}");
  const std::vector<std::string> before = dir.List();

  const FolderLowercasing done = LowercaseBelow(dir / "Site");

  EXPECT_EQ(done.errors, std::vector<std::string>{});
  EXPECT_EQ(done.renamed, 5);  // four files and the folder Pics
  EXPECT_EQ(done.mended, 3);
  EXPECT_EQ(ReadFile(dir / "Site/index.htm"),
            "<a href=\"about.html\"><img src=\"pics/logo.gif\">\r\n");
  EXPECT_EQ(ReadFile(dir / "Site/about.html"), "<link href=\"pics/style.css\" rel=\"stylesheet\">");

  const testing_support::CliResult undo = testing_support::RunCli({"undo", "-q", dir / "Site"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_EQ(dir.List(), before);
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"), page);
}

// The window shows what the run reports as it is said, without the batch command's name.
TEST(RunServicesTest, WhatTheRunPassesOverIsReportedWithoutTheCommandsName) {
  TempDir dir;
  dir.Write("Site/Page.HTM", "<a href=\"page.htm\">");
  fs::create_symlink("Page.HTM", dir / "Site/Link.HTM");

  const FolderLowercasing done = LowercaseBelow(dir / "Site");

  EXPECT_EQ(done.errors, std::vector<std::string>{"passed over " + (dir / "Site/Link.HTM") +
                                                  ": a symbolic link, which a folder run does "
                                                  "not follow"});
  EXPECT_EQ(done.renamed, 1);
  EXPECT_EQ(fs::read_symlink(dir / "Site/Link.HTM"), "page.htm");
}

TEST(RunServicesTest, NoJournalForAnEmptyList) {
  vcl::TStrings none;
  none.Add("");
  EXPECT_EQ(BeginJournal("replace", none), nullptr);
}

}  // namespace
