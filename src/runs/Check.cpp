#include "runs/Check.h"

#include "check/Report.h"
#include "check/SiteChecker.h"
#include "platform/Files.h"
#include "platform/PagePlaces.h"
#include "text/Ascii.h"
#include "text/TextForm.h"
#include "vcl/core/Classes.h"

namespace runs {

bool CheckDone::Found() const {
  return summary.missing > 0 || summary.outside_root > 0 || summary.windows_paths > 0 ||
         summary.case_collisions > 0 || summary.pages_unread > 0 || walk_failed;
}

CheckDone CheckPages(const CheckJob& job, Reporter& report) {
  check::SiteChecker checker(
      job.root,
      [&](const check::Finding& f) {
        if (job.json)
          report.ResultAsIs(check::FindingJson(f));
        else
          report.Result(check::FindingText(f));
      },
      [&](const std::string&, const std::string& message) { report.Problem(message); },
      job.encoding);
  // Every file checked: one listed twice, or in two letter cases, is read once.
  platform::FileIdSet checked;
  // A named page is found as replace finds it; one found by a walk is reached from its folder.
  platform::PagePlaces places;
  places.AddWalked(job.files.files);
  (void)places.AddWorkFolder(job.root);  // a root that cannot be opened: pages from the top
  const std::vector<ListedFile>& files = job.files.files;
  for (size_t i = 0; i < files.size(); ++i) {
    const ListedFile& f = files[i];
    report.Progress(static_cast<int>(i + 1), static_cast<int>(files.size()), f.path);
    std::string bytes;
    platform::FileStamp stamp;
    platform::Result<platform::Place> page =
        places.Find(static_cast<int>(i), f.path, text::LowerCase(f.path));
    platform::Status read =
        page ? platform::ReadPlaced(page.value(), bytes, &stamp, platform::Reading::kTextOnly)
             : page.error();
    if (!read) {
      checker.PageUnread(f.path, WithListedPath(f.path, vcl::Describe(read.error())));
      continue;
    }
    if (!checked.Insert(stamp)) {
      report.Problem(f.path + ": already checked in this run");
      continue;
    }
    // A file the user named that is no text is no page the check could vouch for.
    if (const text::TextForm form = text::FormOf(bytes);
        !job.pages_of_run && f.root.empty() && form == text::TextForm::kBinary) {
      checker.PageUnread(f.path, f.path + ": not read: " + std::string(text::NotTextReason(form)));
      continue;
    }
    checker.CheckPageBytes(page.value().path, bytes);
  }
  checker.Finish();
  report.ProgressDone();
  CheckDone done{checker.summary(), job.files.walk_failed};
  // The findings are the result; the summary is for people.
  if (!job.quiet)
    report.Note(check::SummaryText(done.summary));
  return done;
}

long CaseMismatches(const std::string& root, const std::vector<std::string>& pages) {
  long mismatches = 0;
  check::SiteChecker checker(
      root,
      [&](const check::Finding& f) {
        if (f.kind == check::FindingKind::kCaseMismatch)
          ++mismatches;
      },
      [](const std::string&, const std::string&) {});
  for (const std::string& page : pages)
    checker.CheckPage(page);
  return mismatches;
}

}  // namespace runs
