#include "check/LinkFixer.h"

#include <algorithm>
#include <optional>

#include "check/PageLinks.h"
#include "check/Reference.h"
#include "platform/PathText.h"
#include "text/Encoding.h"

namespace check {

namespace {

using platform::FolderOf;
using platform::Join;

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

void AppendEscape(std::string& out, char byte) {
  const auto b = static_cast<unsigned char>(byte);
  out += '%';
  out += kUpper[b >> 4];
  out += kUpper[b & 0xF];
}

// A name as a path segment: the bytes that would end or split it, or that a browser drops,
// escaped.
std::string AsSegment(const std::string& name) {
  std::string out;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f || c == '%' || c == '?' || c == '#' || c == '/' || c == '\\')
      AppendEscape(out, c);
    else
      out += c;
  }
  return out;
}

// `raw`, a segment as written, with the name it stands for turned into `real` (the same name
// in other letter case): plain bytes are replaced, and an escape whose byte changes becomes
// the escape of the real byte, in the hex case the page used. Where case folding changes the
// length of the name (U+212A KELVIN SIGN and "k"), the real name is written whole.
std::string Respelled(std::string_view raw, const std::string& real) {
  if (PercentDecode(raw).size() != real.size())
    return AsSegment(real);
  std::string out;
  size_t k = 0;
  for (size_t i = 0; i < raw.size(); ++k) {
    if (const std::optional<char> byte = EscapedByte(raw, i)) {
      if (*byte == real[k]) {
        out.append(raw.substr(i, 3));
      } else {
        const bool lower =
            (raw[i + 1] >= 'a' && raw[i + 1] <= 'f') || (raw[i + 2] >= 'a' && raw[i + 2] <= 'f');
        const char* hex = lower ? kLower : kUpper;
        const auto r = static_cast<unsigned char>(real[k]);
        out += '%';
        out += hex[r >> 4];
        out += hex[r & 0xF];
      }
      i += 3;
    } else {
      out += real[k];
      ++i;
    }
  }
  return out;
}

// `text` cut before each "/", "\\", "?" and "#": the parts and the bytes between them.
std::vector<std::string_view> Parts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  for (size_t at = text.find_first_of("/\\?#"); at != std::string_view::npos;
       at = text.find_first_of("/\\?#", pos)) {
    parts.push_back(text.substr(pos, at - pos));
    pos = at;
    parts.push_back(text.substr(pos, 1));
    ++pos;
  }
  parts.push_back(text.substr(pos));
  return parts;
}

std::string PercentEncodedUtf8(std::string_view part) {
  std::string out;
  for (char c : part) {
    if (static_cast<unsigned char>(c) >= 0x80)
      AppendEscape(out, c);
    else
      out += c;
  }
  return out;
}

// The mended reference `after` (UTF-8), written for a page in `encoding` whose reference was
// `original` (its bytes) and read as `before` (UTF-8): in the encoding when every character
// has a form there, else each part that changed as percent-encoded UTF-8 and the others as
// they were. Nothing when `original` cannot be written again from `before`, so that no byte
// the mending does not change could change.
std::optional<std::string> InPageEncoding(std::string_view original, const std::string& before,
                                          const std::string& after, const std::string& encoding) {
  if (encoding == "UTF-8")
    return after;
  if (text::FromUtf8(before, encoding) != std::optional<std::string>(original))
    return std::nullopt;
  if (std::optional<std::string> whole = text::FromUtf8(after, encoding))
    return whole;
  const std::vector<std::string_view> was = Parts(before);
  const std::vector<std::string_view> is = Parts(after);
  if (was.size() != is.size())
    return std::nullopt;
  std::string out;
  for (size_t i = 0; i < is.size(); ++i) {
    if (is[i] != was[i]) {
      out += PercentEncodedUtf8(is[i]);
      continue;
    }
    std::optional<std::string> same = text::FromUtf8(is[i], encoding);
    if (!same)
      return std::nullopt;
    out += *same;
  }
  return out;
}

// Whether `path`, or a folder above it, is one of `renamed`.
bool RenamedOnPath(const std::string& path, const std::unordered_set<std::string>& renamed) {
  for (std::string at = path; at.size() > 1; at = FolderOf(at)) {
    if (renamed.count(at) > 0)
      return true;
  }
  return false;
}

}  // namespace

// Walks the path of `raw` (the reference's bytes, surrounding spaces cut) folder by folder,
// writing it with the real names into `out`.
LinkChange::Kind LinkFixer::Rewrite(const std::string& folder, bool rooted, std::string_view raw,
                                    std::string& out, std::string& names) {
  const size_t path_end = std::min(raw.find_first_of("?#"), raw.size());
  const std::string_view path = raw.substr(0, path_end);
  if (path.find_first_of("\t\n\r") != std::string_view::npos)
    return LinkChange::Kind::kMissing;
  std::string here = rooted ? resolver_.root() : folder;
  const bool inside = platform::IsInside(here, resolver_.root());
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find_first_of("/\\", pos);
    if (slash == std::string_view::npos)
      slash = path.size();
    const std::string_view segment = path.substr(pos, slash - pos);
    const bool last = path.find_first_not_of("/\\", slash) == std::string_view::npos;
    pos = slash + 1;
    const std::string name = PercentDecode(segment);
    if (name.empty() || name == ".") {
      out.append(segment);
      if (slash < path.size())
        out += path[slash];
      continue;
    }
    if (name == "..") {
      if (inside && here == resolver_.root())
        return LinkChange::Kind::kMissing;  // above the root
      here = FolderOf(here);
      out.append(segment);
      if (slash < path.size())
        out += path[slash];
      continue;
    }
    const bool want_folder = !last || slash < path.size();
    std::string actual;
    switch (resolver_.MatchName(here, name, want_folder, &actual)) {
      case Resolver::Match::kExact:
        out.append(segment);
        here = Join(here, name);
        break;
      case Resolver::Match::kOtherCase:
        out += Respelled(segment, actual);
        here = Join(here, actual);
        break;
      case Resolver::Match::kSeveral:
        names = here;  // the folder where several names match
        return LinkChange::Kind::kAmbiguous;
      case Resolver::Match::kNone:
        return LinkChange::Kind::kMissing;
    }
    if (slash < path.size())
      out += path[slash];
  }
  out.append(raw.substr(path_end));
  return LinkChange::Kind::kFixed;
}

FixedPage LinkFixer::Fix(std::string_view bytes, const std::string& page_folder, bool css,
                         const FixOptions& options) {
  const std::string encoding = css ? text::SheetEncoding(bytes, options.encoding)
                                   : text::PageEncoding(bytes, options.encoding);
  std::vector<PageLink> links;
  if (css)
    ReadCssLinks(bytes, links, 1, 0, encoding);
  else
    ReadPageLinks(bytes, links, encoding);
  FixedPage page;
  std::vector<LinkEdit>& edits = page.edits;
  BaseFolder base{page_folder, std::nullopt};
  bool based = false;
  bool off_site = false;
  // The values met from this base. Its key holds the lengths of both paths, so that no two
  // bases share one.
  auto known_from = [this](const BaseFolder& from) {
    std::string key = std::to_string(from.folder.size()) + ":" + from.folder;
    if (from.above_root)
      key += std::to_string(from.above_root->size()) + ":" + *from.above_root;
    return &known_[key];
  };
  std::unordered_map<std::string, Known>* known = known_from(base);
  page.changes.reserve(links.size());
  for (PageLink& link : links) {
    if (link.kind == LinkKind::kBase) {
      if (!based) {
        based = true;
        std::optional<BaseFolder> given = BaseOf(page_folder, resolver_.root(), link.value);
        off_site = !given;
        if (given) {
          base = std::move(*given);
          known = known_from(base);
        }
      }
      continue;
    }
    if (off_site)
      continue;
    auto [at, first_met] = known->try_emplace(link.value);
    Known& k = at->second;
    if (first_met) {
      std::optional<LocalReference> ref;
      if (!IsWindowsPath(link.value))
        ref = ParseLocalReference(link.value);
      if (ref) {
        // A reference through a base above the root is outside it, and never rewritten.
        k = {true, ref->rooted, &resolver_.Resolve(base, *ref)};
      }
    }
    if (!k.local)
      continue;
    if (link.undecodable) {
      // Not valid in the page's encoding: no name to match it to.
      page.changes.push_back({LinkChange::Kind::kMissing, link.line, std::move(link.value), {}});
      continue;
    }
    const Resolution& r = *k.resolution;
    if (link.kind == LinkKind::kStylesheet &&
        (r.outcome == Outcome::kFound || r.outcome == Outcome::kCaseMismatch))
      page.sheets.push_back(r.outcome == Outcome::kFound ? r.target : r.actual);
    if (r.outcome == Outcome::kFound)
      continue;
    if (options.renamed && r.outcome == Outcome::kCaseMismatch &&
        !RenamedOnPath(r.actual, *options.renamed))
      continue;  // a mismatch the batch did not make: not its to mend
    LinkChange change{LinkChange::Kind::kMissing, link.line, std::move(link.value), {}};
    if (r.outcome == Outcome::kCaseMismatch && link.offset != kNoOffset) {
      std::string_view raw = bytes.substr(link.offset, link.length);
      const size_t lead = raw.find_first_not_of(" \t\n\r\f");
      if (lead != std::string_view::npos) {
        size_t end = raw.size();
        while (end > lead && static_cast<unsigned char>(raw[end - 1]) <= 0x20)
          --end;
        const std::string_view value = raw.substr(lead, end - lead);
        change.before = std::string(value);
        // The value is read as UTF-8, mended, and written back in the page's encoding.
        const std::optional<std::string> read = text::ToUtf8(value, encoding);
        std::string mended;
        std::string names;
        change.kind = read ? Rewrite(base.folder, k.rooted, *read, mended, names)
                           : LinkChange::Kind::kMissing;
        std::optional<std::string> fixed;
        if (change.kind == LinkChange::Kind::kFixed && mended != *read) {
          fixed = InPageEncoding(value, *read, mended, encoding);
          if (!fixed)
            change.kind = LinkChange::Kind::kMissing;
        }
        if (fixed && *fixed != value) {  // else no byte would change
          change.after = *fixed;
          edits.push_back({link.offset + lead, value.size(), std::move(*fixed)});
        } else if (fixed) {
          change.kind = LinkChange::Kind::kMissing;
        } else if (change.kind == LinkChange::Kind::kFixed) {
          change.kind = LinkChange::Kind::kMissing;  // only a folder's index differs
        } else if (change.kind == LinkChange::Kind::kAmbiguous) {
          change.after = names;
        }
      }
    }
    page.changes.push_back(std::move(change));
  }
  std::sort(edits.begin(), edits.end(),
            [](const LinkEdit& a, const LinkEdit& b) { return a.offset < b.offset; });
  size_t end = 0;
  // Never two edits of the same bytes.
  edits.erase(std::remove_if(edits.begin(), edits.end(),
                             [&end](const LinkEdit& e) {
                               if (e.offset < end)
                                 return true;
                               end = e.offset + e.length;
                               return false;
                             }),
              edits.end());
  if (options.copy)
    page.bytes = WithEdits(bytes, edits);
  return page;
}

std::string WithEdits(std::string_view bytes, const std::vector<LinkEdit>& edits) {
  std::string out;
  out.reserve(bytes.size());
  size_t at = 0;
  for (const LinkEdit& e : edits) {
    out.append(bytes.substr(at, e.offset - at));
    out += e.with;
    at = e.offset + e.length;
  }
  out.append(bytes.substr(at));
  return out;
}

}  // namespace check
