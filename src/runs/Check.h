// The check run: every local reference of the pages given that names no existing file with
// exactly that letter case, found as a browser finds references and resolved as a web server
// on a case-sensitive file system resolves them. It changes nothing.
#pragma once

#include <string>
#include <vector>

#include "check/SiteChecker.h"
#include "runs/FileList.h"
#include "runs/Reporter.h"

namespace runs {

struct CheckJob {
  FileList files;        // the pages
  std::string root;      // where a reference starting with "/" is taken from
  std::string encoding;  // every page read in it; "" for each page's own
  bool json = false;     // each finding as a line of JSON, else as text
  bool quiet = false;    // no summary
  // The pages a run left, rather than files the user named: one that is no text is passed over
  // as a walk passes it over.
  bool pages_of_run = false;
};

struct CheckDone {
  check::Summary summary;
  bool walk_failed = false;  // a folder under a path could not be read

  // Whether a reference does not work, or a page could not be read.
  bool Found() const;
};

CheckDone CheckPages(const CheckJob& job, Reporter& report);

// The references of `pages` (each read as often as it is given) that lead to a file only
// when letter case is ignored, resolved from `root`.
long CaseMismatches(const std::string& root, const std::vector<std::string>& pages);

}  // namespace runs
