/*
 * Rewrites a page the slow, direct way. RewritePage splits the page with SplitLines, then walks it
 * byte by byte, lowercasing link regions in place until it meets a cut or the end, and joins what
 * is kept with CR LF. NormalizeBreaks uses the same split, so both agree on what a line is.
 * Nothing is kept between calls.
 */
#include "checks/ReferenceScan.h"

namespace reference {

namespace {

char Lower(char c) {
  if (c >= 'A' && c <= 'Z')
    return static_cast<char>(c - 'A' + 'a');
  return c;
}

// The n bytes from p, or fewer where the line ends sooner.
std::string Probe(const std::string& s, size_t p, size_t n) {
  std::string out;
  for (size_t k = p; k < s.size() && k < p + n; ++k)
    out += s[k];
  return out;
}

}  // namespace

Lines SplitLines(std::string_view bytes) {
  Lines result;
  std::string current;
  bool open = false;  // bytes seen since the last break
  for (size_t k = 0; k < bytes.size(); ++k) {
    char c = bytes[k];
    if (c == '\r' || c == '\n') {
      result.lines.push_back(current);
      current.clear();
      open = false;
      if (c == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n')
        ++k;
      continue;
    }
    current += c;
    open = true;
  }
  if (open)
    result.lines.push_back(current);
  // An empty text has no final break, while a lone LF gives one empty line and a final break.
  result.final_break = !bytes.empty() && !open;
  return result;
}

std::string NormalizeBreaks(std::string_view bytes) {
  Lines split = SplitLines(bytes);
  std::string out;
  for (size_t i = 0; i < split.lines.size(); ++i) {
    if (i > 0)
      out += "\r\n";
    out += split.lines[i];
  }
  if (split.final_break)
    out += "\r\n";
  return out;
}

std::string RewritePage(std::string_view page, std::string_view marker,
                        std::string_view replacement, std::string_view credit, Cut* cut) {
  Lines split = SplitLines(page);
  std::vector<std::string>& lines = split.lines;
  *cut = Cut{};
  // Declared outside the loop because a link region may run on into the next line.
  bool link = false;
  const std::string m(marker);
  for (size_t j = 0; j < lines.size() && cut->line < 0; ++j) {
    // The loop lowercases s as it goes, so the marker is compared with this untouched copy, in the
    // page's own letter case.
    const std::string original = lines[j];
    std::string& s = lines[j];
    for (size_t p = 0; p < s.size(); ++p) {
      const char c = original[p];
      if (c == 'h' && Probe(s, p, 4) == "href")
        link = true;
      if (c == 'i' && Probe(s, p, 3) == "img")
        link = true;
      // Cleared before the lowering below, so the ">" already lies outside the region.
      if (c == '>')
        link = false;
      const bool lowered_here = link;
      if (link)
        s[p] = Lower(s[p]);
      bool body = false;
      if (c == '<' && !lowered_here) {
        std::string probe = Probe(s, p, 7);
        for (char& b : probe)
          b = Lower(b);
        body = probe == "</body>";
      }
      // An empty marker would match at the first byte, so it is ruled out.
      const bool at_marker = !m.empty() && Probe(original, p, m.size()) == m;
      if (at_marker || body) {
        cut->line = static_cast<int>(j);
        cut->column = p + 1;
        cut->by_marker = at_marker;
        break;
      }
    }
  }
  std::string out;
  if (cut->line < 0) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0)
        out += "\r\n";
      out += lines[i];
    }
    if (split.final_break)
      out += "\r\n";
    return out;
  }
  for (int i = 0; i < cut->line; ++i)
    out += lines[static_cast<size_t>(i)] + "\r\n";
  // The column counts from 1: a cut at column 3 keeps two bytes of its line.
  out += lines[static_cast<size_t>(cut->line)].substr(0, cut->column - 1) + "\r\n";
  for (const std::string& r : SplitLines(replacement).lines)
    out += r + "\r\n";
  out += std::string(credit) + "\r\n";
  out += "</body>\r\n";
  out += "</html>\r\n";
  return out;
}

}  // namespace reference
