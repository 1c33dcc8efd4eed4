#include "check/SiteChecker.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "check/PageLinks.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/ReadFile.h"
#include "text/Encoding.h"
#include "text/TextForm.h"
#include "text/Utf8.h"
#include "vcl/core/Classes.h"

namespace check {

namespace fs = std::filesystem;
using platform::FolderOf;

SiteChecker::SiteChecker(std::string root, FindingHandler on_finding,
                         PageErrorHandler on_page_error, std::string encoding)
    : resolver_(std::move(root)),
      encoding_(std::move(encoding)),
      on_finding_(std::move(on_finding)),
      on_page_error_(std::move(on_page_error)) {
  // The style sheets are reached from the root as opened here.
  platform::Result<platform::Folder> top = platform::OpenNamedFolder(resolver_.root());
  if (top)
    root_folder_ = std::make_shared<const platform::Folder>(std::move(top).value());
  else
    root_error_ = top.error();
}

void SiteChecker::PageUnread(const std::string& page, const std::string& why) {
  ++summary_.pages_unread;
  on_page_error_(page, why);
}

namespace {

// A page or a style sheet as its references are read from: the encoding of its values, and its
// text turned into UTF-8 when it is in an encoding that does not read byte for byte (UTF-16,
// ISO-2022-JP...), its line breaks where they were.
struct ReadText {
  std::optional<std::string> utf8;
  std::string encoding;
  std::string why_not;  // why the file cannot be read as text, when it cannot
  bool binary = false;  // and because it is not text
};

// Reads the text of `bytes`, the file at `path`, whose encoding `encoding_of` tells from its
// bytes.
template <typename EncodingOf>
ReadText AsText(const std::string& bytes, const std::string& path, EncodingOf encoding_of) {
  ReadText text;
  const text::TextForm form = text::FormOf(bytes);
  if (form == text::TextForm::kBinary) {
    text.why_not = std::string(text::NotTextReason(form));
    text.binary = true;
    return text;
  }
  // A byte-order mark of UTF-16 or UTF-32 says what the file is, whatever encoding was chosen.
  text.encoding =
      form != text::TextForm::kBytes ? std::string(text::EncodingOf(form)) : encoding_of(bytes);
  if (text::ReadsByteForByte(text.encoding))
    return text;
  text.utf8 = text::PageAsUtf8(bytes, text.encoding);
  if (!text.utf8) {
    text.why_not = path + ": not read: its bytes are not valid " + text.encoding;
    return text;
  }
  text.encoding = "UTF-8";
  return text;
}

}  // namespace

void SiteChecker::CheckPage(const std::string& page) {
  platform::Result<platform::Place> place = platform::PlaceOfNamedFile(page);
  std::string bytes;
  platform::Status read =
      place ? platform::ReadPlaced(place.value(), bytes, nullptr, platform::Reading::kTextOnly)
            : place.error();
  if (!read) {
    ++summary_.pages_unread;
    on_page_error_(page, vcl::Describe(read.error()));
    return;
  }
  CheckPageBytes(page, bytes);
}

void SiteChecker::CheckPageBytes(const std::string& page, const std::string& bytes) {
  const ReadText read =
      AsText(bytes, page, [this](std::string_view b) { return text::PageEncoding(b, encoding_); });
  if (read.binary) {
    ++summary_.passed_over;
    on_page_error_(page, page + ": passed over: " + read.why_not);
    return;
  }
  if (!read.why_not.empty()) {
    ++summary_.pages_unread;
    on_page_error_(page, read.why_not);
    return;
  }
  const std::string& encoding = read.encoding;
  std::vector<PageLink> links;
  ReadPageLinks(read.utf8 ? *read.utf8 : bytes, links, encoding);
  ++summary_.pages_read;
  const std::string folder = FolderOf(platform::NormalPath(page));
  resolver_.Note(folder);
  CheckLinks(page, folder, links, encoding);
  ReadStyleSheets();
}

// The returned reference points into by_value_, so it holds only until a call with another base
// clears the map. CheckLinks finishes with one result before it asks for the next.
const SiteChecker::Looked& SiteChecker::Look(const BaseFolder& base, const std::string& value) {
  // Pages come folder by folder, and their links repeat (menus, headers): each value is
  // resolved once per folder.
  if (base.folder != folder_ || base.above_root != above_root_) {
    // The map is keyed by the value alone, so it must be emptied when the base changes:
    // "../a.html" is /site/a.html from /site/docs but /site/docs/a.html from /site/docs/en.
    folder_ = base.folder;
    above_root_ = base.above_root;
    by_value_.clear();
  }
  auto known = by_value_.find(value);
  if (known == by_value_.end()) {
    std::optional<LocalReference> ref = ParseLocalReference(value);
    // A value that is no local reference is remembered too, with a null resolution, so that it is
    // not parsed again under this base.
    Looked looked{nullptr, ref && ref->rooted, true};
    if (ref) {
      looked.resolution = &resolver_.Resolve(base, *ref);
      for (const std::string& segment : ref->segments)
        looked.utf8 = looked.utf8 && text::IsValidUtf8(segment);
    }
    known = by_value_.emplace(value, looked).first;
  }
  return known->second;
}

// Uses up `links`: a reported link has its value moved into the finding. The order of the tests
// matters, as each one ends the work on a link before the later ones can count it again.
void SiteChecker::CheckLinks(const std::string& page, const std::string& page_folder,
                             std::vector<PageLink>& links, const std::string& encoding) {
  BaseFolder base{page_folder, std::nullopt};
  bool based = false;     // a <base href> was met (only the first counts)
  bool off_site = false;  // and it leads off the site
  for (PageLink& link : links) {
    // Tested before the kind of link and before off_site, so such a path is reported even after a
    // base that leads off the site. A base link holding one leaves `base` as it was.
    if (IsWindowsPath(link.value)) {
      ++summary_.references;
      ++summary_.windows_paths;
      on_finding_(
          {page, link.line, std::move(link.value), {}, std::nullopt, FindingKind::kWindowsPath});
      continue;
    }
    if (link.kind == LinkKind::kBase) {
      if (!based) {
        // Set before the value is looked at, so that a first base leading off the site still keeps
        // a later one from counting.
        based = true;
        std::optional<BaseFolder> given = BaseOf(page_folder, resolver_.root(), link.value);
        off_site = !given;
        if (given)
          base = std::move(*given);
      }
      continue;
    }
    // From here on the remaining links belong to another site, rooted ones included, and are not
    // counted as references.
    if (off_site)
      continue;
    if (link.undecodable) {
      // A browser would ask for U+FFFD in their place: no file is looked for.
      if (!ParseLocalReference(link.value))
        continue;
      ++summary_.references;
      ++summary_.missing;
      ++summary_.undecodable;
      on_finding_({page,
                   link.line,
                   std::move(link.value),
                   {},
                   std::nullopt,
                   FindingKind::kUndecodable,
                   encoding});
      continue;
    }
    const Looked& looked = Look(base, link.value);
    const Resolution* r = looked.resolution;
    if (r == nullptr)
      continue;  // not a local reference
    const bool rooted = looked.rooted;
    ++summary_.references;
    if (link.kind == LinkKind::kStylesheet && r->outcome != Outcome::kMissing &&
        r->outcome != Outcome::kOutsideRoot) {
      // A sheet found only in another letter case is still read, under its actual name, so that
      // its own references are checked as well. The set ends import cycles: when a.css imports
      // b.css and b.css imports a.css, the second insert of a.css fails and nothing more is
      // queued.
      std::string sheet = r->outcome == Outcome::kFound ? r->target : r->actual;
      if (sheets_seen_.insert(sheet).second)
        sheets_to_read_.push_back({std::move(sheet), encoding});
    }
    if (r->outcome == Outcome::kFound)
      continue;
    if (r->outcome == Outcome::kOutsideRoot) {
      ++summary_.outside_root;
      on_finding_({page, link.line, std::move(link.value), r->target, std::nullopt,
                   FindingKind::kOutsideRoot});
      continue;
    }
    // Counts both remaining outcomes, so case_mismatches and undecodable are parts of missing and
    // must not be added to it.
    ++summary_.missing;
    Finding f{page, link.line, std::move(link.value), r->target, std::nullopt};
    if (r->outcome == Outcome::kMissing && !looked.utf8) {
      ++summary_.undecodable;
      f.kind = FindingKind::kNotUtf8;
    }
    if (r->outcome == Outcome::kCaseMismatch) {
      ++summary_.case_mismatches;
      f.kind = FindingKind::kCaseMismatch;
      // With root /site, base /site/docs and actual file /site/Img/a.png, a rooted reference gets
      // "/Img/a.png" and a relative one "../Img/a.png".
      if (rooted) {
        // Appended, not "/" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) about the sum.
        std::string match = "/";
        match += fs::path(r->actual).lexically_relative(resolver_.root()).string();
        f.case_match = std::move(match);
      } else {
        f.case_match = fs::path(r->actual).lexically_relative(base.folder).string();
      }
    }
    on_finding_(f);
  }
}

// Style sheets are read once each, however many pages link to them; their references are
// relative to the sheet's own folder.
void SiteChecker::ReadStyleSheets() {
  while (!sheets_to_read_.empty()) {
    const Sheet sheet = std::move(sheets_to_read_.back());
    sheets_to_read_.pop_back();
    std::string bytes;
    if (platform::Status read = ReadSheet(sheet.path, bytes); !read) {
      on_page_error_(sheet.path, vcl::Describe(read.error()));
      continue;
    }
    const ReadText read = AsText(bytes, sheet.path, [&sheet](std::string_view b) {
      return text::SheetEncoding(b, sheet.linking_encoding);
    });
    if (!read.why_not.empty()) {
      on_page_error_(sheet.path,
                     read.binary ? sheet.path + ": not read: " + read.why_not : read.why_not);
      continue;
    }
    std::vector<PageLink> links;
    ReadCssLinks(read.utf8 ? *read.utf8 : bytes, links, 1, 0, read.encoding);
    CheckLinks(sheet.path, FolderOf(sheet.path), links, read.encoding);
  }
}

// A style sheet was not named by the user: it is reached from the root one name at a time,
// and no symbolic link is followed on the way or at its name.
platform::Status SiteChecker::ReadSheet(const std::string& sheet, std::string& bytes) {
  if (!root_folder_)
    return root_error_;
  const std::string& root = resolver_.root();
  if (!platform::IsBelow(sheet, root))
    return platform::Error{platform::Op::kOpen, sheet, 0, "it is not below the root " + root, {}};
  const std::string relative = sheet.substr(root == "/" ? 1 : root.size() + 1);
  platform::Result<platform::Place> place =
      platform::ReachNamed(root_folder_, relative, {.shown = sheet, .follow_links = false});
  if (!place)
    return place.error();
  return platform::ReadPlaced(place.value(), bytes, nullptr, platform::Reading::kTextOnly);
}

// Meant for one call per run: a second one would report and count the same groups again.
void SiteChecker::Finish() {
  for (auto& [folder, names] : resolver_.CaseCollisions()) {
    // One per group, however many names it has: a folder with a.htm, A.htm and A.HTM adds 1.
    ++summary_.case_collisions;
    std::string list;
    for (const std::string& name : names)
      list += (list.empty() ? "" : ", ") + name;
    on_finding_({folder, 0, list, folder, std::nullopt, FindingKind::kCaseCollision});
  }
}

}  // namespace check
