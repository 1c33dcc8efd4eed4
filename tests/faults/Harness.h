// What the fault tests add to the shared test helpers: spotting the temporary files a save or a
// rename leaves behind, and comparing pages too large to print.
#pragma once

#include <string>
#include <vector>

#include "Child.h"
#include "Process.h"
#include "TempDir.h"

namespace faults {

using testing_support::ActingAsNobody;
using testing_support::ChildOutcome;
using testing_support::Entries;
using testing_support::FileSizeLimit;
using testing_support::Isolation;
using testing_support::kNobody;
using testing_support::kNogroup;
using testing_support::NobodyCannotReach;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::Record;
using testing_support::RunCliProcess;
using testing_support::RunInChild;
using testing_support::SetImmutable;
using testing_support::StartCliProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

// Names of temporary save files (".<name>.quillbrook-XXXXXXXXXXXX"), rename files and
// replacement links left in the folder or below it.
std::vector<std::string> LeftoverTemps(const std::string& folder);

// "" when the bytes are equal, else their sizes and where they first differ (pages can be large,
// so the bytes themselves are not printed whole).
std::string Difference(const std::string& got, const std::string& want);

// Runs `args` (the program first, found on PATH) with no input, its output thrown away and its
// standard error kept in `err_file` ("" throws it away too); one that hangs is ended by
// SIGALRM. Returns the wait status, or -1 when it could not be started or waited for.
int RunProgram(std::vector<std::string> args, const std::string& err_file = "");

// Joins strings with line breaks, for records and messages.
std::string JoinLines(const std::vector<std::string>& parts);

}  // namespace faults
