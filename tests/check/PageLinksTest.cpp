#include "TestHelpers.h"
#include "check/PageLinks.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using check::PageLink;

std::vector<std::pair<long, std::string>> Links(std::string_view page) {
  std::vector<PageLink> links;
  EXPECT_TRUE(check::ReadPageLinks(page, links));
  std::vector<std::pair<long, std::string>> out;
  for (const PageLink& l : links)
    out.emplace_back(l.line, l.value);
  return out;
}

using Found = std::vector<std::pair<long, std::string>>;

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
  ASSERT_FALSE(platform::IsValidUtf8(page));
  // A character reference above U+00FF has no byte of its own, and stays UTF-8.
  EXPECT_EQ(Links(page), (Found{{3, news}, {4, "%C0.htm"}, {4, "\xd0\x90.gif"}}));
}

TEST(ReadPageLinksTest, KeepsUtf8Values) {
  EXPECT_EQ(Links("<meta charset=windows-1251><a href=\"\xd0\x9d.htm\">"),
            (Found{{1, "\xd0\x9d.htm"}}));
}

TEST(ReadPageLinksTest, PagesWithoutTagsHaveNoLinks) {
  EXPECT_EQ(Links(""), Found{});
  EXPECT_EQ(Links("just text\n"), Found{});
  EXPECT_EQ(Links("<<<>>>&&&;\xff\xfe"), Found{});
}

struct Utf8Case {
  std::string bytes;
  bool valid;
};

using testing_support::Printable;

void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << '"' << Printable(c.bytes) << '"';
}

class IsUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(IsUtf8Test, AcceptsOnlyWellFormedText) {
  EXPECT_EQ(platform::IsValidUtf8(GetParam().bytes), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Values, IsUtf8Test,
                         ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain", true},
                                           Utf8Case{std::string("a\0b", 3), true},
                                           Utf8Case{"\xd0\x9d", true},
                                           Utf8Case{"\xe2\x82\xac", true},
                                           Utf8Case{"\xf0\x9f\x98\x80", true},
                                           Utf8Case{"\xf4\x8f\xbf\xbf", true},
                                           Utf8Case{"\xcd\xee", false},          // Windows-1251
                                           Utf8Case{"\xd0", false},              // cut short
                                           Utf8Case{"\xe2\x82", false},          // cut short
                                           Utf8Case{"\xc0\xaf", false},          // overlong
                                           Utf8Case{"\xe0\x80\xaf", false},      // overlong
                                           Utf8Case{"\xed\xa0\x80", false},      // a surrogate
                                           Utf8Case{"\xf4\x90\x80\x80", false},  // above U+10FFFF
                                           Utf8Case{"\x80", false}, Utf8Case{"\xff", false}));

}  // namespace
