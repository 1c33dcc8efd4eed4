/*
 * Checks which references ReadPageLinks takes from a page and ReadCssLinks from a style sheet, and
 * what each link carries: value, line, kind, byte offset and length, and whether its bytes could
 * be decoded. Simple cases go through Links, which names no encoding and keeps lines and values.
 * Two tables of cases feed parameterised tests, one for pages read in a named encoding and one for
 * the kinds of reference. Offsets are checked by cutting the source text at them and comparing the
 * piece with the value.
 */
#include "TestHelpers.h"
#include "check/PageLinks.h"
#include "text/Encoding.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using check::PageLink;

// Names no encoding, so page bytes come back as they stand. The pairs keep the reader's order, so
// comparing the whole vector catches a missing, extra or misplaced link as well as a wrong value.
std::vector<std::pair<long, std::string>> Links(std::string_view page) {
  std::vector<PageLink> links;
  check::ReadPageLinks(page, links);
  std::vector<std::pair<long, std::string>> out;
  for (const PageLink& l : links)
    out.emplace_back(l.line, l.value);
  return out;
}

using Found = std::vector<std::pair<long, std::string>>;
using testing_support::PrintableAscii;

// The names beginning with "no" are the traps: an attribute that counts on one element is put on
// another, such as src on a link or href on an img, or is one that is never a reference here, such
// as longdesc. A reader that went by attribute name alone would report them.
TEST(ReadPageLinksTest, TakesEachKindOfReferenceAndNothingElse) {
  const std::string page =
      "<html><head><link rel=stylesheet href=s.css><script src=j.js></script></head>\n"
      "<body background=b.gif><a href=a.htm name=x>a</a><map><area href=m.htm></map>\n"
      "<img src=i.gif longdesc=no.htm><iframe src=f.htm></iframe><embed src=e.swf>\n"
      "<form><input type=image src=in.gif><input value=no.htm></form>\n"
      "<table background=t.gif><tr><td background=c.gif>x</td></tr></table>\n"
      "<a src=no1.htm>x</a><img href=no2.gif><div background=no3.gif></div>\n"
      "<link src=no4.css><td href=no5.htm></td><p href=no6.htm>\n"
      "</body></html>";
  EXPECT_EQ(Links(page), (Found{{1, "s.css"},
                                {1, "j.js"},
                                {2, "b.gif"},
                                {2, "a.htm"},
                                {2, "m.htm"},
                                {3, "i.gif"},
                                {3, "f.htm"},
                                {3, "e.swf"},
                                {4, "in.gif"},
                                {5, "t.gif"},
                                {5, "c.gif"}}));
}

TEST(ReadPageLinksTest, ReadsFramesOfAFrameset) {
  EXPECT_EQ(Links("<html><frameset cols=\"20%,*\">\n<frame src=nav.htm>\n<frame "
                  "src=\"Main.htm\"></frameset></html>"),
            (Found{{2, "nav.htm"}, {3, "Main.htm"}}));
}

TEST(ReadPageLinksTest, ReadsHtmlAsTheParserDoes) {
  // Upper-case names, entities, unquoted and single-quoted values, a repeated attribute (the
  // first counts), one without a value, and links inside a comment or a script's text.
  const std::string page =
      "<A HREF=\"Q&amp;A.htm\">x</A>\n"
      "<IMG SRC='caf&eacute;.gif'><a href=\"x&#47;y.htm\" href=\"second.htm\">x</a>\n"
      "<a href>no value</a><!-- <a href=\"in-comment.htm\"> -->\n"
      "<script>document.write('<a href=\"in-script.htm\">');</script>\n"
      "<a href=\"&lt;&#x41;&gt;\">x</a>";
  EXPECT_EQ(Links(page),
            (Found{{1, "Q&A.htm"}, {2, "caf\xc3\xa9.gif"}, {2, "x/y.htm"}, {5, "<A>"}}));
}

TEST(ReadPageLinksTest, GivesTheLineOfTheAttributeInATagThatSpansLines) {
  const std::string page =
      "<p>\n"
      "<a\n"
      "  class=\"x\"\n"
      "  href=\"one.htm\"\n"
      "  title=\"t\"\n"
      ">x</a><img alt=\"a\nb\"\n"
      "src=\"two.gif\"><a title='\n HREF=no'\n Href = three.htm\n"
      "\n"
      ">\n";
  EXPECT_EQ(Links(page), (Found{{4, "one.htm"}, {8, "two.gif"}, {10, "three.htm"}}));
}

TEST(ReadPageLinksTest, CountsLinesTheWayTheLineListDoes) {
  // A lone CR, a lone LF and CR LF each end a line.
  EXPECT_EQ(Links("<p>\r<a href=a.htm>\r\n<a href=b.htm>\n\r<a href=c.htm>"),
            (Found{{2, "a.htm"}, {3, "b.htm"}, {5, "c.htm"}}));
}

TEST(ReadPageLinksTest, ANulByteDoesNotEndThePage) {
  const char page[] = "<p>a\0b</p>\n<a href=after.htm>";
  // The length is passed because a string built from the bare pointer would stop at the NUL and
  // lose the link. The 1 taken off is the terminator the compiler adds to the literal.
  EXPECT_EQ(Links(std::string(page, sizeof page - 1)), (Found{{2, "after.htm"}}));
}

TEST(ReadPageLinksTest, CountsLinesPastSixteenBits) {
  std::string page = "<p>";
  for (int i = 0; i < 70000; ++i)
    page += "x\n";
  page += "<a href=far.htm>";
  EXPECT_EQ(Links(page), (Found{{70001, "far.htm"}}));
}

TEST(ReadPageLinksTest, KeepsTheBytesOfAPageInAnEightBitEncoding) {
  // Windows-1251: "Новости.htm" and "Архив", with a charset declaration that must not make the
  // parser recode the values.
  const std::string news = "\xcd\xee\xe2\xee\xf1\xf2\xe8.htm";
  const std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=windows-1251\"></head>\n<body><p>\xc0\xf0\xf5\xe8\xe2</p>\n<a href=\"" +
      news + "\">\xcd</a>\n<a href=\"%C0.htm\">x</a><img src=\"&#1040;.gif\"></body></html>";
  // Guards the test's premise: were the page valid UTF-8, it would no longer show that bytes of
  // another encoding survive.
  ASSERT_FALSE(text::IsValidUtf8(page));
  // A character reference above U+00FF has no byte of its own, and stays UTF-8.
  EXPECT_EQ(Links(page), (Found{{3, news}, {4, "%C0.htm"}, {4, "\xd0\x90.gif"}}));
}

// The declared charset is wrong for these bytes and must not matter. Recoding D0 9D from
// Windows-1251 would turn one letter into two and change the value.
TEST(ReadPageLinksTest, KeepsUtf8Values) {
  EXPECT_EQ(Links("<meta charset=windows-1251><a href=\"\xd0\x9d.htm\">"),
            (Found{{1, "\xd0\x9d.htm"}}));
}

// Read in an encoding, every place a reference can stand gives it as UTF-8, with the place of
// its bytes in the page; bytes not valid in the encoding are kept and the link says so.
struct EncodedCase {
  std::string page;
  std::string encoding;
  std::vector<std::string> values;  // UTF-8
  // Runs parallel to values: entry i says whether the bytes of link i were invalid in the
  // encoding.
  std::vector<bool> undecodable;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EncodedCase. It names a failing case in printable ASCII, since the page may hold bytes a
// terminal can't show.
void PrintTo(const EncodedCase& c, std::ostream* os) {
  *os << '"' << PrintableAscii(c.page) << "\" in " << c.encoding;
}

class EncodedValuesTest : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedValuesTest, ComeAsUtf8WithTheirPlaceInThePage) {
  const EncodedCase& c = GetParam();
  std::vector<PageLink> links;
  check::ReadPageLinks(c.page, links, c.encoding);
  std::vector<std::string> values;
  std::vector<bool> undecodable;
  for (const PageLink& l : links) {
    values.push_back(l.value);
    undecodable.push_back(l.undecodable);
    // Two sorts of link can't be compared this way: one without an offset has no single run of
    // page bytes equal to it, and an undecodable one keeps its raw bytes, so there is no UTF-8
    // form to match.
    if (l.offset != check::kNoOffset && !l.undecodable) {
      EXPECT_EQ(text::ToUtf8(std::string_view(c.page).substr(l.offset, l.length), c.encoding),
                l.value);
    }
  }
  EXPECT_EQ(values, c.values);
  EXPECT_EQ(undecodable, c.undecodable);
}

// "Новости" and "Архив" in Windows-1251; 0x98 is no character there.
const std::string kNews1251 = "\xcd\xee\xe2\xee\xf1\xf2\xe8";
const std::string kArchive1251 = "\xc0\xf0\xf5\xe8\xe2";

// The reference &#xCD; gives U+00CD, "Í", although the byte CD is "Н" in Windows-1251. A value
// with an undecodable byte is kept wholly as written: in the row with \x98 even its &amp; stays
// unexpanded.
INSTANTIATE_TEST_SUITE_P(
    Values, EncodedValuesTest,
    ::testing::Values(
        EncodedCase{"<a href=\"" + kNews1251 + ".htm\"><img src=" + kArchive1251 + ".gif>",
                    "windows-1251",
                    {"Новости.htm", "Архив.gif"},
                    {false, false}},
        // A character reference is a character, whatever the encoding; an escape stays.
        EncodedCase{"<a href=\"&#1040;" + kNews1251 + ".htm\"><a href=\"&#xCD;%C0.htm\">",
                    "windows-1251",
                    {"АНовости.htm", "Í%C0.htm"},
                    {false, false}},
        EncodedCase{"<img srcset=\"" + kNews1251 + ".jpg 1x, " + kArchive1251 +
                        ".jpg 2x\"><meta http-equiv=refresh content=\"0; url=" + kArchive1251 +
                        ".htm\">",
                    "windows-1251",
                    {"Новости.jpg", "Архив.jpg", "Архив.htm"},
                    {false, false, false}},
        EncodedCase{"<p style=\"background: url(" + kNews1251 +
                        ".gif)\"><style>a { background: "
                        "url('" +
                        kArchive1251 + ".gif') }</style>",
                    "windows-1251",
                    {"Новости.gif", "Архив.gif"},
                    {false, false}},
        EncodedCase{"<a href=\"\xcd\x98.htm\"><a href=ok.htm><a href=\"&amp;\x98.htm\">",
                    "windows-1251",
                    {"\xcd\x98.htm", "ok.htm", "&amp;\x98.htm"},
                    {true, false, true}},
        EncodedCase{"<a href=\"\xd0\x9d.htm\"><a href=\"\xd0.htm\">",
                    "UTF-8",
                    {"Н.htm", "\xd0.htm"},
                    {false, true}},
        // KOI8-R: the same letters at other bytes.
        EncodedCase{
            "<a href=\"\xee\xcf\xd7\xcf\xd3\xd4\xc9.htm\">", "koi8-r", {"Новости.htm"}, {false}}));

// One element or block per row: the references it makes, in order, and of what kind.
struct KindCase {
  const char* page;
  std::vector<std::string> values;
  // One kind holds for all links of a row, so references of different kinds need separate rows.
  // Rows that leave it out expect kPlain.
  check::LinkKind kind = check::LinkKind::kPlain;
};

void PrintTo(const KindCase& c, std::ostream* os) {
  *os << '"' << PrintableAscii(c.page) << '"';
}

class ReferenceKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ReferenceKindTest, FindsEachPlaceABrowserLoadsOrFollows) {
  const KindCase& c = GetParam();
  std::vector<PageLink> links;
  check::ReadPageLinks(c.page, links);
  std::vector<std::string> values;
  for (const PageLink& l : links) {
    values.push_back(l.value);
    EXPECT_EQ(l.kind, c.kind) << l.value;
    // Where a value holds no character reference, its bytes are where the page has them.
    if (l.offset != check::kNoOffset) {
      // With no encoding named, the value is the page's own bytes, so the piece is compared
      // directly, without the conversion to UTF-8 that the encoding test needs.
      EXPECT_EQ(std::string_view(c.page).substr(l.offset, l.length), l.value);
    }
  }
  EXPECT_EQ(values, c.values);
}

using check::LinkKind;

// Some rows turn on fine points. In a srcset, "e,f.webp 200w" is one candidate, as a comma inside
// a URL doesn't split it, while the comma after "2x" does, even with no space. A refresh may leave
// out "url=", but "3" alone is just a delay. A comment opened and closed as !--> hides nothing, so
// yes.htm is found. The PHP block ends at its first ">", the one inside the echoed anchor, and
// what is left is plain text.
INSTANTIATE_TEST_SUITE_P(
    Values, ReferenceKindTest,
    ::testing::Values(
        KindCase{"<VIDEO SRC=v.mp4 POSTER='p.jpg'><SOURCE Src=s.webm><TRACK src=t.vtt></VIDEO>",
                 {"v.mp4", "p.jpg", "s.webm", "t.vtt"}},
        KindCase{"<audio src=a.ogg></audio><OBJECT DATA=o.svg></OBJECT><object src=no.svg>",
                 {"a.ogg", "o.svg"}},
        KindCase{"<img srcset=\"a.jpg 1x, B.jpg 2x,c.jpg\"><picture><SOURCE SRCSET='d.webp "
                 "100w, e,f.webp 200w'></picture>",
                 {"a.jpg", "B.jpg", "c.jpg", "d.webp", "e,f.webp"}},
        KindCase{"<meta http-equiv=\"Refresh\" content=\"0; URL=Next.htm\">"
                 "<META HTTP-EQUIV=refresh CONTENT=\"5;url='q.htm'\"><meta content=\"0; "
                 "url=no.htm\">",
                 {"Next.htm", "q.htm"}},
        KindCase{"<meta http-equiv=refresh content=\"3\"><meta http-equiv=refresh "
                 "content=\"1, Other.htm\">",
                 {"Other.htm"}},
        KindCase{"<p style=\"background: URL( 'a b.gif' ); x: url(c.png)\">"
                 "<DIV STYLE='list-style:url(\"d.png\")'></div>",
                 {"a b.gif", "c.png", "d.png"}},
        KindCase{"<style>/* url(no.gif) */ body { background: url(bg.gif) } a::after { "
                 "content: \"url(no2.gif)\" }</style><STYLE>p{x:URL(Q.gif)}</sTyLe> url(no3.gif)",
                 {"bg.gif", "Q.gif"}},
        KindCase{"<style>@import \"i.css\"; @IMPORT url(J.css) screen;</style>",
                 {"i.css", "J.css"},
                 LinkKind::kStylesheet},
        KindCase{"<link rel=\"alternate stylesheet\" href=A.css><LINK REL=StyleSheet "
                 "HREF=b.css>",
                 {"A.css", "b.css"},
                 LinkKind::kStylesheet},
        KindCase{"<base href=\"sub/\"><BASE HREF=second/>", {"sub/", "second/"}, LinkKind::kBase},
        // Raw text and comments hide markup; a tag cut off by the end of the page is dropped.
        KindCase{"<script>'<a href=no.htm>'</script ><textarea><img src=no.gif></TEXTAREA>"
                 "<title><a href=no2.htm></title><!--><a href=yes.htm><!-- --!><a "
                 "href=yes2.htm><a href=cut.htm",
                 {"yes.htm", "yes2.htm"}},
        KindCase{"<?php echo '<a href=\"no.htm\">' ?><!doctype html><a href=a.htm "
                 "title='>'>x</a></a href=no2.htm><a/href=b.htm><a =x href=c.htm>",
                 {"a.htm", "b.htm", "c.htm"}}));

TEST(ReadCssLinksTest, ReadsASheetInItsEncoding) {
  const std::string css = "a { background: url(\"\xcd\xee.gif\") }\n@import '\x98.css';";
  std::vector<PageLink> links;
  // The encoding is the last argument, so the two before it have to be spelled out. With 1 and 0
  // there, offsets index css itself, as the cut below shows.
  check::ReadCssLinks(css, links, 1, 0, "windows-1251");
  // Fatal on purpose, here and in the tests below: the lines after it index into links, which
  // would be out of range if fewer were found.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].value, "Но.gif");
  EXPECT_FALSE(links[0].undecodable);
  EXPECT_EQ(css.substr(links[0].offset, links[0].length), "\xcd\xee.gif");
  EXPECT_EQ(links[1].value, "\x98.css");
  EXPECT_TRUE(links[1].undecodable);
}

TEST(ReadCssLinksTest, GivesLinesAndTheSheetsOwnOffsets) {
  const std::string css = "a{}\n@import 'X.css';\r\nb { background: url(\"img/B.gif\") }";
  std::vector<PageLink> links;
  check::ReadCssLinks(css, links);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].line, 2);
  EXPECT_EQ(links[0].kind, check::LinkKind::kStylesheet);
  EXPECT_EQ(css.substr(links[0].offset, links[0].length), "X.css");
  EXPECT_EQ(links[1].line, 3);
  EXPECT_EQ(links[1].kind, check::LinkKind::kPlain);
  EXPECT_EQ(css.substr(links[1].offset, links[1].length), "img/B.gif");
}

// Q&A.htm is five bytes shorter than...
TEST(ReadPageLinksTest, AValueWithACharacterReferenceHasNoOffset) {
  const std::string page = "<a href=\"Q&amp;A.htm\"><a href=\"plain.htm\">";
  std::vector<PageLink> links;
  check::ReadPageLinks(page, links);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].offset, check::kNoOffset);
  EXPECT_EQ(links[1].offset, page.find("plain.htm"));
}

// A srcset of many candidates, doubled from one size to the next: every candidate is found, in
// order, with its place in the page when the value is taken as it is, or decoded when it has a
// character reference.
TEST(ReadPageLinksTest, TakesEveryCandidateOfALongSrcset) {
  struct Case {
    const char* what;
    const char* first;  // the first candidate, as written and as read
    const char* first_read;
  };
  for (const Case& c : {Case{"as written", "p.jpg", "p.jpg"},
                        Case{"with a character reference", "p&amp;q.jpg", "p&q.jpg"}}) {
    // Each size is read afresh, and the first candidate is one of the count, so the loop below
    // adds count - 1 more.
    for (size_t count : {1000u, 2000u, 4000u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " candidates");
      std::string value = std::string(c.first) + " 1x";
      for (size_t i = 1; i < count; ++i)
        value += ", pic" + std::to_string(i) + ".jpg " + std::to_string(i % 3 + 1) + "x";
      const std::string page = "<p>\n<img srcset=\"" + value + "\">\n";
      std::vector<PageLink> links;
      check::ReadPageLinks(page, links);
      ASSERT_EQ(links.size(), count);
      EXPECT_EQ(links[0].value, c.first_read);
      for (size_t i = 1; i < count; ++i) {
        const std::string name = "pic" + std::to_string(i) + ".jpg";
        // Fatal checks stop at the first wrong candidate, where non-fatal ones could report
        // thousands.
        ASSERT_EQ(links[i].value, name);
        ASSERT_EQ(links[i].line, 2);
        if (links[0].offset != check::kNoOffset) {
          ASSERT_EQ(page.substr(links[i].offset, links[i].length), name);
        }
      }
      // Keeps the offset check above from being skipped unnoticed: the value must have offsets
      // when written as read, and none when it has a character reference. The std::string is
      // needed because comparing two const char pointers would compare addresses, not text.
      EXPECT_EQ(links[0].offset == check::kNoOffset, std::string(c.first) != c.first_read);
    }
  }
}

TEST(ReadPageLinksTest, PagesWithoutTagsHaveNoLinks) {
  EXPECT_EQ(Links(""), Found{});
  EXPECT_EQ(Links("just text\n"), Found{});
  // No "<" here is followed by a letter, so no tag begins, and the stray bytes FF FE must not
  // upset the reader.
  EXPECT_EQ(Links("<<<>>>&&&;\xff\xfe"), Found{});
}

}  // namespace
