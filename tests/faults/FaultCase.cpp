/*
 * Runs one replace over three pages in a child process and carries the result back to the parent
 * as a Record of strings. In the child, the case prepares the pages and its fault, the faulty page
 * is read, the replace runs through the core or the command, and the pages and leftover
 * temporaries are read before the case's undo. The parent then copies the record into a FaultRun,
 * so what the child learns must be stored under a key to be seen.
 */
#include "FaultCase.h"

#include <unistd.h>

#include "platform/Process.h"
#include "platform/ReadFile.h"
#include "rewrite/LineScan.h"
#include "rewrite/ReplaceRun.h"
#include "vcl/core/Classes.h"

namespace faults {

namespace {

std::string Kind(const vcl::EStreamError& e) {
  if (dynamic_cast<const vcl::EFOpenError*>(&e))
    return "open";
  if (dynamic_cast<const vcl::EFCreateError*>(&e))
    return "create";
  if (dynamic_cast<const vcl::EWriteError*>(&e))
    return "write";
  // A stream error of none of the three classes still gets a word, since an empty kind means that
  // the run succeeded.
  return "other";
}

// A failed read becomes text in place of the bytes, so a page that is a folder or is barred to the
// reader can still be recorded and compared.
std::string ReadOrMark(const std::string& path) {
  platform::Result<std::string> bytes = platform::ReadFileBytes(path);
  if (!bytes)
    return "<unreadable: " + vcl::Describe(bytes.error()) + ">";
  return std::move(bytes).value();
}

}  // namespace

std::string SamplePage(const std::string& title) {
  return "<html><body>\n<h1>" + title + "</h1>\n<a href=Index.HTM>Home</a>\n" + kMarker +
         "old counter\n</body></html>\n";
}

// The expected bytes come from the same RewritePage the program uses, so comparing with them
// checks what was saved, not whether the rewriting is right.
std::string Rewritten(const std::string& old, const std::string& replacement_text) {
  vcl::TStrings page, replacement;
  page.SetText(old);
  replacement.SetText(replacement_text);
  rewrite::RewritePage(page, kMarker, replacement);
  return page.Text();
}

FaultRun RunFaultCase(const FaultCase& c, Via via, const std::string& root) {
  const std::string tail_file = root + "/tail.txt";
  WriteFile(tail_file, kReplacement);
  ChildOutcome outcome = RunInChild(c.isolation, [&]() {
    Record r;
    ThreePages pages;
    if (std::string why = c.prepare(root, pages); !why.empty()) {
      r["skip"] = why;
      return r;
    }
    if (c.as_nobody) {
      // Nobody saves the first page beside the others.
      if (std::string why = NobodyCannotReach(root, W_OK | X_OK); !why.empty()) {
        r["skip"] = why;
        // The fault is already in place here, so this early return has to undo it; a case whose
        // prepare gave a reason returns above without undo.
        if (c.undo)
          c.undo(pages);
        return r;
      }
    }
    r["faulty_path"] = pages.faulty;
    r["faulty_before"] = ReadOrMark(pages.faulty);
    if (via == Via::kCore) {
      vcl::TStrings list, page, replacement;
      replacement.SetText(kReplacement);
      for (const std::string& p : {pages.first, pages.faulty, pages.last})
        list.Add(p);
      // Writing past the size limit raises SIGXFSZ, which by default ends the process; once
      // ignored, the write returns an error that can be recorded.
      platform::IgnoreFileSizeSignal();
      FileSizeLimit limit(c.file_size_limit);
      ActingAsNobody who(c.as_nobody);
      try {
        rewrite::RunObserver quiet;
        const platform::Status done =
            rewrite::ReplaceRun({kMarker, list, page, replacement}, quiet);
        // A returned error is thrown here so that it is recorded by the same handler as one thrown
        // during the run.
        if (!done)
          vcl::RaiseFileError(done.error());
        r["error_kind"] = "";
      } catch (const vcl::EStreamError& e) {
        r["error_kind"] = Kind(e);
        r["what"] = e.what();
        r["reason"] = e.Reason();
      }
    } else {
      ProcessOptions options;
      options.file_size_limit = c.file_size_limit;
      options.as_nobody = c.as_nobody;
      // The pages go through --list so that a folder or a device is taken as a page.
      options.input = pages.first + "\n" + pages.faulty + "\n" + pages.last + "\n";
      ProcessResult result = RunCliProcess(
          {"replace", "--quiet", "--marker", kMarker, "--with", tail_file, "--list", "-"}, options);
      if (!result.not_run.empty())
        r["skip"] = result.not_run;  // and the rest is undone as after a run
      r["exit"] = std::to_string(result.exit_code);
      r["signal"] = std::to_string(result.signal);
      r["err"] = result.err;
    }
    r["first"] = ReadOrMark(pages.first);
    r["faulty"] = ReadOrMark(pages.faulty);
    r["last"] = ReadOrMark(pages.last);
    std::vector<std::string> temps;
    for (const std::string& folder : pages.folders) {
      for (const std::string& t : LeftoverTemps(folder))
        temps.push_back(t);
    }
    r["temps"] = JoinLines(temps);
    if (c.undo)
      c.undo(pages);
    return r;
  });
  FaultRun run;
  run.replacement_file = tail_file;
  if (outcome.skipped) {
    run.skipped = true;
    run.skip_reason = outcome.skip_reason;
    return run;
  }
  Record& r = outcome.record;
  run.error_kind = r["error_kind"];
  run.what = r["what"];
  run.reason = r["reason"];
  // Only the batch path stores these two numbers, and std::stoi throws on empty text, so a core
  // run keeps the defaults -1 and 0.
  if (via == Via::kBatch) {
    run.exit_code = std::stoi(r["exit"]);
    run.signal = std::stoi(r["signal"]);
  }
  run.err = r["err"];
  run.first = r["first"];
  run.faulty = r["faulty"];
  run.last = r["last"];
  run.faulty_before = r["faulty_before"];
  run.faulty_path = r["faulty_path"];
  run.temps = r["temps"];
  return run;
}

}  // namespace faults
