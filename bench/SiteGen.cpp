/*
 * Generates HTML pages, their paths and whole folder trees from a seed, with every random choice
 * drawn from a Random. In WriteSite, page i gets its path from PagePath and its style from
 * StyleOf; Page then builds the bytes in memory and WriteFile stores them. PageWriter appends
 * head, random blocks and tail to one growing string. The order of the draws fixes the output, so
 * adding, removing or moving one changes the bytes a seed gives. WriteNames stands apart: it makes
 * empty files, where the names alone matter.
 */
#include "SiteGen.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace sitegen {

namespace {

constexpr std::array<std::string_view, 24> kWords = {
    "the",     "site",    "page",   "news",  "of",     "and",     "photo",   "archive",
    "Summer",  "Report",  "with",   "from",  "Moscow", "gallery", "visitor", "counter",
    "updated", "section", "review", "about", "This",   "links",   "our",     "home",
};

// Russian words in Windows-1251: страница, новости, главная, фото, ссылка, Привет.
constexpr std::array<std::string_view, 6> kCyrillic = {
    "\xF1\xF2\xF0\xE0\xED\xE8\xF6\xE0", "\xED\xEE\xE2\xEE\xF1\xF2\xE8",
    "\xE3\xEB\xE0\xE2\xED\xE0\xFF",     "\xF4\xEE\xF2\xEE",
    "\xF1\xF1\xFB\xEB\xEA\xE0",         "\xCF\xF0\xE8\xE2\xE5\xF2",
};

constexpr std::array<std::string_view, 4> kExtensions = {".htm", ".HTM", ".Html", ".html"};
constexpr std::array<std::string_view, 4> kBodyClose = {"</body>", "</BODY>", "</Body>", "</bOdY>"};

class PageWriter {
 public:
  PageWriter(uint64_t seed, const PageStyle& style) : rnd_(seed), style_(style) {}

  std::string Build(size_t size) {
    Head();
    // Leaves about 320 bytes for the tail. The sum stands on the left because size - 320 would
    // wrap round for a smaller size_t: with size 100 the loop does not run and the page is head
    // and tail alone.
    while (out_.size() + 320 < size)
      Block();
    Tail();
    // A member is not moved by a plain return, hence std::move. It leaves the writer spent, so
    // Build is for one call per object, as in Page.
    return std::move(out_);
  }

 private:
  void Eol() {
    LineEnds ends = style_.ends;
    // Mixed ends are drawn anew for each line. The other styles take nothing from rnd_, so an LF
    // and a CR page of the same seed, size and marker setting differ in their line ends alone.
    if (ends == LineEnds::kMixed) {
      static constexpr std::array<LineEnds, 3> kAny = {LineEnds::kCrLf, LineEnds::kLf,
                                                       LineEnds::kCr};
      ends = kAny[rnd_.Below(kAny.size())];
    }
    switch (ends) {
      case LineEnds::kCrLf:
        out_ += "\r\n";
        break;
      case LineEnds::kCr:
        out_ += '\r';
        break;
      default:
        out_ += '\n';
    }
  }

  void Line(std::string_view text) {
    out_ += text;
    Eol();
  }

  void PageLink() {
    // The range does not depend on the site's size, so in a site of under 5000 pages a link can
    // name a page that was not written. Pages lie one folder below the root, so "../" leads back
    // to it.
    size_t target = rnd_.Below(5000);
    out_ += "../";
    out_ += PagePath(target);
  }

  void Words(size_t length) {
    size_t start = out_.size();
    // The length is a minimum, because whole words are added until it is reached. The longest word
    // has 8 bytes, so Words(12) adds 12 to 20 bytes, spaces included.
    while (out_.size() - start < length) {
      if (out_.size() != start)
        out_ += ' ';
      // Out of 100 draws about 15 give a Cyrillic word, one "img", one "href" and 83 a word from
      // kWords.
      size_t pick = rnd_.Below(100);
      if (pick < 15)
        out_ += kCyrillic[rnd_.Below(kCyrillic.size())];
      else if (pick < 16)
        out_ += "img";  // plain text that opens a link region until the next ">"
      else if (pick < 17)
        out_ += "href";
      else
        out_ += kWords[rnd_.Below(kWords.size())];
    }
  }

  void Head() {
    Line("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
    Line("<HTML>");
    Line("<HEAD>");
    Line("<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">");
    out_ += "<TITLE>";
    Words(40);
    Line("</TITLE>");
    Line("<LINK REL=stylesheet href=\"../Styles/Main.CSS\" TYPE=\"text/css\">");
    Line("</HEAD>");
    Line("<Body BGCOLOR=#FFFFFF TEXT=#000000>");
  }

  void Block() {
    // Three of the eight values give a paragraph, and each other kind of block has one, the
    // default being 7.
    switch (rnd_.Below(8)) {
      case 0:
      case 1:
      case 2:  // a paragraph of text
        out_ += "<P ALIGN=Justify>";
        // Two to five runs of text, each asked for 60 to 99 bytes and ended by its own line break.
        for (size_t n = 2 + rnd_.Below(4); n > 0; --n) {
          Words(60 + rnd_.Below(40));
          Eol();
        }
        Line("</P>");
        break;
      case 3:  // a link on one line
        out_ += "<a href=\"";
        PageLink();
        out_ += "\" Title=\"Next Page\">";
        Words(12);
        Line("</a>");
        break;
      case 4:  // a link whose tag runs over three lines
        Line("<a CLASS=Nav");
        out_ += "   href=\"";
        PageLink();
        Line("\"");
        out_ += "   TARGET=_Top>";
        Words(10);
        Line("</a><BR>");
        break;
      case 5:  // images, one that is lowercased and one that is not
        out_ += "<img SRC=\"../Images/Photo_";
        out_ += std::to_string(rnd_.Below(900));
        out_ += ".JPG\" ALT=\"Photo\" WIDTH=120 HEIGHT=90> ";
        Line("<IMG SRC=\"../Images/Frame.GIF\" BORDER=0>");
        break;
      case 6:  // a table row
        out_ += "<TR><TD ALIGN=Left VALIGN=Top>";
        Words(30);
        out_ += "</TD><TD>";
        Words(20);
        Line("</TD></TR>");
        break;
      default:  // a link the program leaves alone
        out_ += "<A HREF=\"../Index.HTM\">";
        Words(8);
        Line("</A> |");
    }
  }

  void Tail() {
    if (style_.marker)
      Line(kMarker);
    Line("<SCRIPT LANGUAGE=JavaScript>Counter('Page');</SCRIPT>");
    Line("<IMG SRC=\"http://Counter.Example.COM/Count.GIF?ID=1234\" WIDTH=88 HEIGHT=31>");
    Line(kBodyClose[rnd_.Below(kBodyClose.size())]);
    Line("</HTML>");
  }

  Random rnd_;
  PageStyle style_;
  std::string out_;
};

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create folder " + path);
}

// Creates the folders of `path` below `root`.
void MakeFolders(const std::string& root, const std::string& path) {
  // Cuts the path at each slash in turn, so parents are made before their subfolders. What follows
  // the last slash is the file name and gets no folder.
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    MakeFolder(root + "/" + path.substr(0, slash));
  }
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    throw std::runtime_error("cannot create " + path);
  size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
  // fclose comes first in the test so that it runs even after a short fwrite. It also flushes the
  // buffer, so a full disk may show up only here.
  if (std::fclose(f) != 0 || written != bytes.size())
    throw std::runtime_error("cannot write " + path);
}

}  // namespace

PageStyle StyleOf(uint64_t seed, size_t index) {
  // The multiplier is odd, so different indexes give different start states under one seed. Having
  // its own Random, the style takes no draws from the page's text.
  Random rnd(seed ^ (index * 0x2545f4914f6cdd1dULL));
  static constexpr std::array<LineEnds, 10> kEnds = {
      LineEnds::kLf,   LineEnds::kLf,   LineEnds::kLf, LineEnds::kLf,    LineEnds::kCrLf,
      LineEnds::kCrLf, LineEnds::kCrLf, LineEnds::kCr, LineEnds::kMixed, LineEnds::kMixed};
  PageStyle style;
  // By the table, four pages in ten get LF, three CR LF, one CR and two mixed.
  style.ends = kEnds[rnd.Below(kEnds.size())];
  style.marker = rnd.Below(3) != 0;
  return style;
}

std::string Page(uint64_t seed, size_t size, const PageStyle& style) {
  return PageWriter(seed, style).Build(size);
}

std::string PagePath(size_t index) {
  char name[64];
  // Page 1234 has 1234 / 500 = 2 and 1234 % 4 = 2, which gives "Section02/Page_01234.Html".
  std::snprintf(name, sizeof name, "Section%02zu/Page_%05zu", index / 500, index);
  std::string path(name);
  path += kExtensions[index % kExtensions.size()];
  return path;
}

uint64_t WriteSite(const std::string& root, size_t pages, size_t size, uint64_t seed) {
  MakeFolder(root);
  uint64_t total = 0;
  for (size_t i = 0; i < pages; ++i) {
    std::string path = PagePath(i);
    // A new section starts at each multiple of 500. This number must match the divisor in
    // PagePath, or pages would be written to folders that do not exist yet.
    if (i % 500 == 0)
      MakeFolders(root, path);
    std::string bytes = Page(seed + i, size, StyleOf(seed, i));
    WriteFile(root + "/" + path, bytes);
    total += bytes.size();
  }
  return total;
}

std::vector<std::string> WriteNames(const std::string& root, size_t files, uint64_t seed) {
  static constexpr std::array<std::string_view, 6> kStems = {"Photo", "Index",   "About",
                                                             "News",  "Archive", "Report"};
  static constexpr std::array<std::string_view, 6> kExt = {".JPG",  ".Gif", ".HTM",
                                                           ".Html", ".PNG", ".Css"};
  MakeFolder(root);
  Random rnd(seed);
  std::vector<std::string> paths;
  paths.reserve(files);
  for (size_t i = 0; i < files; ++i) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "d%03zu", i / 1000);
    if (i % 1000 == 0)
      MakeFolder(root + "/" + folder);
    std::string name(kStems[rnd.Below(kStems.size())]);
    name += '_';
    // The running number keeps names distinct even when lowercased, whatever stem, extension and
    // letter cases are drawn.
    name += std::to_string(i);
    name += kExt[rnd.Below(kExt.size())];
    // Flip the case of some letters, keeping the first one a capital so that every name
    // needs renaming.
    for (size_t k = 1; k < name.size(); ++k) {
      char& c = name[k];
      // A draw is made for lowercase letters alone, as the range test comes first. Subtracting 32
      // turns an ASCII 'a' (97) into 'A' (65).
      if (c >= 'a' && c <= 'z' && rnd.Chance(25))
        c = static_cast<char>(c - 32);
    }
    std::string path = root + "/" + folder + "/" + name;
    WriteFile(path, "");
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace sitegen
