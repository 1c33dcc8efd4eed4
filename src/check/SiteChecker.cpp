#include "check/SiteChecker.h"

#include <filesystem>
#include <vector>

#include "check/PageLinks.h"
#include "platform/PathText.h"
#include "platform/ReadFile.h"

namespace check {

namespace fs = std::filesystem;
using platform::FolderOf;

SiteChecker::SiteChecker(std::string root, FindingHandler on_finding,
                         PageErrorHandler on_page_error)
    : resolver_(std::move(root)),
      on_finding_(std::move(on_finding)),
      on_page_error_(std::move(on_page_error)) {}

void SiteChecker::PageUnread(const std::string& page, const std::string& why) {
  ++summary_.pages_unread;
  on_page_error_(page, why);
}

void SiteChecker::CheckPage(const std::string& page) {
  platform::Result<std::string> read = platform::ReadFileBytes(page);
  if (!read) {
    ++summary_.pages_unread;
    on_page_error_(page, read.error().Describe());
    return;
  }
  const std::string& bytes = read.value();
  std::vector<PageLink> links;
  if (!ReadPageLinks(bytes, links)) {
    ++summary_.pages_unread;
    on_page_error_(page, "the HTML parser could not read it");
    return;
  }
  ++summary_.pages_read;
  const std::string folder = FolderOf(NormalPath(page));
  // Pages come folder by folder, and their links repeat (menus, headers): each value is
  // resolved once per folder.
  if (folder != folder_) {
    folder_ = folder;
    by_value_.clear();
  }
  for (PageLink& link : links) {
    auto known = by_value_.find(link.value);
    if (known == by_value_.end()) {
      std::optional<LocalReference> ref = ParseLocalReference(link.value);
      Looked looked{nullptr, ref && ref->rooted};
      if (ref)
        looked.resolution = &resolver_.Resolve(folder, *ref);
      known = by_value_.emplace(link.value, looked).first;
    }
    const Resolution* r = known->second.resolution;
    if (r == nullptr)
      continue;  // not a local reference
    ++summary_.references;
    if (r->outcome == Outcome::kFound)
      continue;
    ++summary_.missing;
    Finding f{page, link.line, std::move(link.value), r->target, std::nullopt};
    if (r->outcome == Outcome::kCaseMismatch) {
      ++summary_.case_mismatches;
      if (known->second.rooted)
        f.case_match = "/" + fs::path(r->actual).lexically_relative(resolver_.root()).string();
      else
        f.case_match = fs::path(r->actual).lexically_relative(folder).string();
    }
    on_finding_(f);
  }
}

}  // namespace check
