/*
 * Tests the line list and the page rewrite against slow, plain computations of the same answers.
 * Each public check cuts raw fuzz bytes into its inputs, runs the real code and returns an empty
 * string when the property held, or else a text that says what differed. The line list is loaded
 * in several ways and then edited side by side with a model that is nothing but its text. The
 * rewrite is judged both by rules on its result and by comparison with a byte-by-byte reference,
 * repeated on the chosen vector paths by forcing each in turn and restoring the best one
 * afterwards.
 */
#include "checks/FuzzChecks.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "checks/ReferenceScan.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "rewrite/LineScan.h"
#include "rewrite/StopFinder.h"
#include "text/Simd.h"
#include "vcl/core/Classes.h"

namespace fuzzchecks {

namespace {

// ASCII letters only, whatever the locale; other bytes stay as they are, and the length does not
// change.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// A CR or LF on its own counts, not just the pair.
bool HasBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// The documented line list, kept as its text alone: every operation is spelled out on the
// text, and the lines are found again from it each time.
class ModelList {
 public:
  // Must hold CR LF breaks alone, because Starts looks for nothing else. Code that sets it
  // directly normalizes the text first.
  std::string text;

  // A final break starts no further line: "a\r\nb\r\n" gives 0 and 3, "\r\n" gives the one empty
  // line at 0, and an empty text gives none.
  std::vector<size_t> Starts() const {
    std::vector<size_t> starts;
    size_t pos = 0;
    while (pos < text.size()) {
      starts.push_back(pos);
      size_t nl = text.find("\r\n", pos);
      if (nl == std::string::npos)
        break;
      pos = nl + 2;
    }
    return starts;
  }
  std::vector<std::string> AllLines() const {
    std::vector<std::string> lines;
    for (size_t begin : Starts()) {
      size_t end = text.find("\r\n", begin);
      lines.push_back(
          text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
    return lines;
  }
  void Put(int i, std::string_view line) {
    std::vector<size_t> s = Starts();
    size_t begin = s[static_cast<size_t>(i)];
    size_t end = text.find("\r\n", begin);
    if (end == std::string::npos)
      end = text.size();
    text = reference::NormalizeBreaks(text.substr(0, begin) + std::string(line) + text.substr(end));
  }
  // A line goes with the break that ends it; the last line of a text without a final break
  // goes alone, so the break before it stays.
  void Delete(int i) {
    std::vector<size_t> s = Starts();
    size_t k = static_cast<size_t>(i);
    size_t end = k + 1 < s.size() ? s[k + 1] : text.size();
    text.erase(s[k], end - s[k]);
  }
  // Cuts at the start of line i, so the break of the line before it stays. An index past the last
  // line changes nothing.
  void DeleteFrom(int i) {
    std::vector<size_t> s = Starts();
    if (static_cast<size_t>(i) < s.size())
      text.resize(s[static_cast<size_t>(i)]);
  }
  // Keeps the text's way of ending: "x" added to "a\r\n" gives "a\r\nx\r\n", but added to "a" it
  // gives "a\r\nx" with no final break.
  void Add(std::string_view line) {
    if (text.empty() || text.ends_with("\r\n"))
      text += std::string(line) + "\r\n";
    else
      text += "\r\n" + std::string(line);
    // The text was normalized before, so only a line that brings its own breaks makes this needed.
    if (HasBreak(line))
      text = reference::NormalizeBreaks(text);
  }
};

// Compares the count and each line as well as the text, since a list can hold the right bytes and
// still find its lines in the wrong places.
std::string CompareLists(const vcl::TStrings& real, const ModelList& model, const char* step) {
  if (real.Text() != model.text) {
    return std::string("after ") + step + ": text " + Escape(real.Text()) + ", expected " +
           Escape(model.text);
  }
  // The counts are compared before the loop, which keeps its index within the model's lines.
  const std::vector<std::string> lines = model.AllLines();
  if (static_cast<size_t>(real.Count()) != lines.size()) {
    return std::string("after ") + step + ": count " + std::to_string(real.Count()) +
           ", expected " + std::to_string(lines.size());
  }
  for (int i = 0; i < real.Count(); ++i) {
    if (real.Get(i) != lines[static_cast<size_t>(i)]) {
      return std::string("after ") + step + ": line " + std::to_string(i) + " is " +
             Escape(real.Get(i)) + ", expected " + Escape(lines[static_cast<size_t>(i)]);
    }
  }
  return {};
}

// Lines used by the edits, breaks of every kind included.
constexpr std::string_view kEditLines[] = {"",     "x",           "HREF=A>", "a\r\nb",
                                           "\r",   "\n",          "ab\r",    "\nc",
                                           "\r\n", "<img SRC=B>", "\0z",     "\r\r\n"};

// Each edit takes two bytes: the first picks the operation, the second both the line text and the
// index. Bytes 0 and 14 on a list of 4 lines mean Put of entry 14 % 12 = 2, "HREF=A>", at index 14
// % 4 = 2. An odd byte at the end is ignored.
std::string RunEdits(std::string_view text, std::string_view edits) {
  vcl::TStrings real;
  real.SetText(text);
  ModelList model;
  model.text = reference::NormalizeBreaks(text);
  for (size_t k = 0; k + 1 < edits.size(); k += 2) {
    const unsigned op = static_cast<unsigned char>(edits[k]) % 6;
    const unsigned arg = static_cast<unsigned char>(edits[k + 1]);
    const std::string_view line = kEditLines[arg % std::size(kEditLines)];
    // Taken from the real list alone; CompareLists has found both counts equal after each earlier
    // step, so the index fits the model too.
    const int count = real.Count();
    const int index = count > 0 ? static_cast<int>(arg % static_cast<unsigned>(count)) : 0;
    const char* step = "";
    switch (op) {
      case 0:
        // An empty list has no line that could be named, so the steps that need an index are
        // passed over.
        if (count == 0)
          continue;
        real.Put(index, line);
        model.Put(index, line);
        step = "Put";
        break;
      case 1:
        if (count == 0)
          continue;
        real.Delete(index);
        model.Delete(index);
        step = "Delete";
        break;
      case 2:
        if (count == 0)
          continue;
        real.DeleteFrom(index);
        model.DeleteFrom(index);
        step = "DeleteFrom";
        break;
      case 3:
        real.Add(line);
        model.Add(line);
        step = "Add";
        break;
      case 4: {
        vcl::TStrings more;
        more.SetText(line);
        real.AddStrings(more);
        // The model gets the lines one at a time, split by the reference, so "a\r\nb" arrives as
        // two additions.
        for (const std::string& l : reference::SplitLines(line).lines)
          model.Add(l);
        step = "AddStrings";
        break;
      }
      default:
        // Clears for one value in eight only, so that most steps of this kind still have lines to
        // work on.
        if (arg % 8 == 0) {
          real.Clear();
          model.text.clear();
          step = "Clear";
        } else {
          // A same-length change in place, as the scan makes.
          if (count == 0)
            continue;
          // Works on a copy, then writes the same number of bytes back over the line in the list's
          // own storage. A different length would run into the bytes that follow.
          std::string lowered(real.Get(index));
          for (char& c : lowered)
            c = Lower(c);
          std::copy(lowered.begin(), lowered.end(), real.LineData(index));
          model.Put(index, lowered);
          step = "LineData";
        }
        break;
    }
    // Compared after each step, so the message names the first operation that made the two differ.
    if (std::string failure = CompareLists(real, model, step); !failure.empty())
      return failure;
  }
  return {};
}

// Writes the raw text, then loads and saves it at the same path, so the file must end up with
// normalized breaks. Syncing is off because the scratch file need not outlive a crash. Failing to
// write it is reported like a failed property.
std::string RoundTripFile(std::string_view text, const std::string& expected,
                          const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  } else {
    return "cannot write the scratch file " + path;
  }
  vcl::TStrings list;
  list.LoadFromFile(path);
  list.SaveToFile(path, {.sync = false});
  std::string saved = platform::ReadFileBytes(path).value();
  if (saved != expected)
    return "load and save through a file gave " + Escape(saved) + ", expected " + Escape(expected);
  return {};
}

// Whether a link region covers each byte of the loaded text: from an "href" or "img" up to
// and including the byte before the next ">", across line ends.
std::vector<bool> LinkRegions(const std::string& text) {
  // In "<img a>b" bytes 1 to 5 are marked, and neither "<" nor ">" is. Only lowercase words open a
  // region, so "HREF" alone does not.
  std::vector<bool> mask(text.size());
  bool link = false;
  for (size_t k = 0; k < text.size(); ++k) {
    std::string_view rest = std::string_view(text).substr(k);
    if (rest.starts_with("href") || rest.starts_with("img"))
      link = true;
    if (text[k] == '>')
      link = false;
    mask[k] = link;
  }
  return mask;
}

// Matches in any letter case. k must not lie past the end of the text, or the unsigned subtraction
// below would wrap round.
bool BodyCloseAt(const std::string& text, size_t k) {
  static constexpr std::string_view kTag = "</body>";
  if (text.size() - k < kTag.size())
    return false;
  for (size_t i = 0; i < kTag.size(); ++i) {
    if (Lower(text[k + i]) != kTag[i])
      return false;
  }
  return true;
}

// Whether the rewrite checks run on the vector path `path`: every path does, unless QB_STOP_PATH
// names one
// ("Scalar", "Sse2" or "Avx2"), so that a fuzzer run can spend all its time on that path.
bool Chosen(text::SimdPath path) {
  // The environment is read once and kept, as the name is asked for on every path of every input.
  static const char* const only = std::getenv("QB_STOP_PATH");
  if (only == nullptr || *only == '\0')
    return true;
  // Looked up once. A misspelt name or a path this processor lacks ends the process, because
  // otherwise every path would be skipped and each check would pass without testing anything.
  static const bool known = [] {
    for (text::SimdPath p : text::kSimdPaths) {
      if (text::SimdPathName(p) == only)
        return text::SimdPathAvailable(p);
    }
    return false;
  }();
  if (!known) {
    std::fprintf(stderr, "QB_STOP_PATH=%s is no stop path this processor has\n", only);
    std::abort();
  }
  return text::SimdPathName(path) == only;
}

// Runs `check` once on each chosen vector path the processor has, then gives the scan its best
// path back. The first failure, with the path it came on, or "".
std::string OnEveryStopPath(const std::function<std::string()>& check) {
  std::string failure;
  for (text::SimdPath path : text::kSimdPaths) {
    // A path that cannot be forced is skipped and is no failure.
    if (!Chosen(path) || !text::ForceSimdPath(path))
      continue;
    failure = check();
    if (!failure.empty()) {
      failure = "on the " + std::string(text::SimdPathName(path)) + " stop path: " + failure;
      break;
    }
  }
  // Also reached after a failure, since the loop breaks out and does not return; otherwise later
  // code would stay on the path forced last.
  text::ForceSimdPath(text::BestSimdPath());
  return failure;
}

}  // namespace

// Makes any bytes printable on one line: the letter a, a CR and a quote come out as "a\x0d\"". The
// bytes are read as unsigned, so 0xe9 gives \xe9 and not a sign-extended number.
std::string Escape(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

// The first byte sets the marker length, 0 to 40, and the second the replacement length, 0 to 255;
// the rest of the input is the page. Bytes 45 and 3 followed by "abcdefghij" give marker "abcd"
// (45 % 41 = 4), replacement "efg" and page "hij". The parts are views into data, which must
// outlive them.
RewriteInput SplitRewriteInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // Too short for both lengths, so all of it is the page.
  if (all.size() < 2)
    return {{}, {}, all};
  size_t marker_len = static_cast<unsigned char>(all[0]) % 41;
  size_t replacement_len = static_cast<unsigned char>(all[1]);
  all.remove_prefix(2);
  RewriteInput in;
  in.marker = all.substr(0, marker_len);
  // Removes what substr really gave, which is less than marker_len when the input runs out.
  all.remove_prefix(in.marker.size());
  in.replacement = all.substr(0, replacement_len);
  all.remove_prefix(in.replacement.size());
  in.page = all;
  return in;
}

namespace {

// A load into a buffer with room for the growth makes the breaks CR LF where they lie, on every
// path the processor has.
std::string CheckInPlaceLoads(std::string_view text, const std::string& expected) {
  std::string failure;
  for (text::SimdPath path : {text::SimdPath::kAvx2, text::SimdPath::kSse2}) {
    if (!text::ForceSimdPath(path))
      continue;
    // A fresh copy for each path, because the load works on the buffer itself.
    std::string roomy(text);
    // A lone CR or LF grows to two bytes and nothing grows more, so twice the size has room for
    // the worst text.
    roomy.reserve(2 * text.size() + 64);
    vcl::TStrings swapped;
    swapped.SwapInText(roomy);
    if (swapped.Text() != expected) {
      failure = std::string(text::SimdPathName(path)) + " in-place load gave " +
                Escape(swapped.Text()) + ", expected " + Escape(expected);
      break;
    }
  }
  text::ForceSimdPath(text::BestSimdPath());
  return failure;
}

}  // namespace

// The first byte says how many bytes at the end are edits: with 10 bytes and a first byte of 4,
// the text is bytes 1 to 5 and the edits bytes 6 to 9. An empty input still runs the checks, on an
// empty text.
std::string CheckLineList(const uint8_t* data, size_t size, const std::string& scratch_file) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view text = all, edits;
  if (!all.empty()) {
    // Capped so that the edits cannot take in the length byte itself.
    size_t n = std::min<size_t>(static_cast<unsigned char>(all[0]), all.size() - 1);
    text = all.substr(1, all.size() - 1 - n);
    edits = all.substr(all.size() - n);
  }
  const std::string expected = reference::NormalizeBreaks(text);
  vcl::TStrings set;
  set.SetText(text);
  if (set.Text() != expected)
    return "SetText gave " + Escape(set.Text()) + ", expected " + Escape(expected);
  vcl::TStrings adopted;
  adopted.AdoptText(std::string(text));
  if (adopted.Text() != expected)
    return "AdoptText gave " + Escape(adopted.Text()) + ", expected " + Escape(expected);
  if (std::string failure = CheckInPlaceLoads(text, expected); !failure.empty())
    return failure;
  ModelList model;
  model.text = expected;
  if (std::string failure = CompareLists(adopted, model, "load"); !failure.empty())
    return failure;
  // Counts the lines by the reference's own split of the raw text, a way that does not go through
  // ModelList.
  const std::vector<std::string> lines = reference::SplitLines(text).lines;
  if (static_cast<size_t>(adopted.Count()) != lines.size())
    return "count " + std::to_string(adopted.Count()) + ", expected " +
           std::to_string(lines.size());
  // Without a scratch path the file round trip is left out.
  if (!scratch_file.empty()) {
    if (std::string failure = RoundTripFile(text, expected, scratch_file); !failure.empty())
      return failure;
  }
  return RunEdits(text, edits);
}

namespace {

// Checks rules on the result: a cut lies where a stop begins, what follows it is exact, the bytes
// before it differ only by lowercase in link regions, and no earlier stop was passed over.
std::string CheckRewriteOnCurrentPath(const RewriteInput& in) {
  vcl::TStrings page;
  page.AdoptText(std::string(in.page));
  // A copy, because RewritePage changes the page in place.
  const std::string before = page.Text();
  vcl::TStrings replacement;
  replacement.SetText(in.replacement);
  const rewrite::CutPoint cut = rewrite::RewritePage(page, in.marker, replacement);
  const std::string& after = page.Text();
  const std::vector<bool> link = LinkRegions(before);
  // With an empty marker, or one that holds a break, only the closing body tag may cut the page.
  const bool marker_findable = !in.marker.empty() && !HasBreak(in.marker);

  size_t end = before.size();  // where the cut is, in the loaded text
  if (cut.reason != rewrite::CutReason::kNone) {
    size_t line_start = 0;
    for (int l = 0; l < cut.line; ++l)
      line_start = before.find("\r\n", line_start) + 2;
    end = line_start + cut.column - 1;
    const bool marker_here =
        marker_findable && std::string_view(before).substr(end).starts_with(in.marker);
    // A body tag inside a link region is no stop, whereas the marker is one anywhere.
    const bool body_here = before[end] == '<' && !link[end] && BodyCloseAt(before, end);
    if (!marker_here && !body_here)
      return "cut at line " + std::to_string(cut.line) + " column " + std::to_string(cut.column) +
             " where neither the marker nor </body> begins";
    // When both begin at the same byte, the marker has to be the reason.
    if (marker_here != (cut.reason == rewrite::CutReason::kMarker))
      return "cut at the right place for the wrong reason";
    // Starts with the break that ends the cut line; from the cut on, the page must equal this text
    // to its last byte.
    std::string tail = "\r\n";
    for (int i = 0; i < replacement.Count(); ++i)
      tail += std::string(replacement.Get(i)) + "\r\n";
    tail += rewrite::CreditComment() + "\r\n</body>\r\n</html>\r\n";
    if (after.size() < end || after.substr(end) != tail)
      return "a cut page ends with " + Escape(after.size() < end ? after : after.substr(end)) +
             ", expected " + Escape(tail);
  } else if (after.size() != before.size()) {
    return "a page that was not cut went from " + std::to_string(before.size()) + " to " +
           std::to_string(after.size()) + " bytes";
  }
  // Runs up to the cut, or over the whole page without one. The size checks above keep after[k] in
  // range in both cases.
  for (size_t k = 0; k < end; ++k) {
    const char want = link[k] ? Lower(before[k]) : before[k];
    if (after[k] != want)
      return "byte " + std::to_string(k) + " is " + Escape(std::string(1, after[k])) +
             ", expected " + Escape(std::string(1, want));
    // Looked for in the text as loaded, before any lowercasing.
    if (marker_findable && std::string_view(before).substr(k).starts_with(in.marker))
      return "the marker at byte " + std::to_string(k) + " was passed over";
    if (before[k] == '<' && !link[k] && BodyCloseAt(before, k))
      return "the closing body tag at byte " + std::to_string(k) + " was passed over";
  }
  return {};
}

// What the byte-by-byte reference makes of an input.
struct ReferenceResult {
  std::string bytes;
  reference::Cut cut;
};

// Does not depend on the vector path, so one result serves for all of them.
ReferenceResult RunReference(const RewriteInput& in) {
  ReferenceResult want;
  want.bytes = reference::RewritePage(in.page, in.marker, in.replacement, rewrite::CreditComment(),
                                      &want.cut);
  return want;
}

std::string CompareWithReferenceResult(const RewriteInput& in, const ReferenceResult& want) {
  vcl::TStrings page;
  page.AdoptText(std::string(in.page));
  vcl::TStrings replacement;
  replacement.SetText(in.replacement);
  const rewrite::CutPoint cut = rewrite::RewritePage(page, in.marker, replacement);
  if (page.Text() != want.bytes)
    return "the rewrite gave " + Escape(page.Text()) + ", the reference " + Escape(want.bytes);
  const reference::Cut& want_cut = want.cut;
  const bool cut_by_marker = cut.reason == rewrite::CutReason::kMarker;
  // A negative line from the reference means no cut, and then column and reason are not compared.
  if (cut.line != want_cut.line || (want_cut.line >= 0 && (cut.column != want_cut.column ||
                                                           cut_by_marker != want_cut.by_marker)))
    return "cut at line " + std::to_string(cut.line) + " column " + std::to_string(cut.column) +
           ", the reference at line " + std::to_string(want_cut.line) + " column " +
           std::to_string(want_cut.column);
  return {};
}

}  // namespace

std::string CheckRewrite(const uint8_t* data, size_t size) {
  const RewriteInput in = SplitRewriteInput(data, size);
  return OnEveryStopPath([&] { return CheckRewriteOnCurrentPath(in); });
}

std::string CheckAgainstReference(const uint8_t* data, size_t size) {
  const RewriteInput in = SplitRewriteInput(data, size);
  // Worked out once, outside the repeated check, as the reference goes byte by byte and is slow.
  const ReferenceResult want = RunReference(in);
  return OnEveryStopPath([&] { return CompareWithReferenceResult(in, want); });
}

// Runs once, on whichever vector path is in force, for callers that already have the parts of an
// input.
std::string CompareWithReference(const RewriteInput& in) {
  return CompareWithReferenceResult(in, RunReference(in));
}

}  // namespace fuzzchecks
