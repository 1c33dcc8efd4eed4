// The texts of the main window's questions and reports about a run, with their counts and the
// files they name.
#pragma once

#include <string>
#include <vector>

#include "window/Unit1.h"

// Russian nouns and verbs agree with a count: 1, 21, 31... take the singular.
bool TakesSingular(long n);

// The lines of a message, the first few of them and how many more there are. A line break or
// other control byte in a line (a file's name may hold one) is shown as an escape.
std::string Listed(const std::vector<std::string>& lines);

// "N of M pages already hold a tail of ours: rewrite them again?"
std::string RewriteAgainQuestion(long credited, long pages);

// After the listed files are renamed: "N references match a file only when letter case is
// ignored: lowercase every name below FOLDER and mend them?"
std::string LowercaseFolderQuestion(long mismatches, const std::string& folder);

// What lowercasing below a folder did, with what failed.
std::string LowercasedFolderReport(const FolderLowercasing& done);
