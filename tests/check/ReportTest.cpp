/*
 * Pins the exact output of the functions that turn check results into text and JSON. JsonString is
 * compared byte for byte on its own; FindingText, SummaryText and FindingJson are then given
 * findings and counts built by hand, so no site on disk is needed. Text is compared whole, while a
 * finding's JSON is parsed and looked up by key, which leaves the order of its keys free. The
 * tests share no state.
 */
#include "check/Report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

TEST(JsonStringTest, EscapesWhatJsonRequires) {
  EXPECT_EQ(check::JsonString(""), "\"\"");
  EXPECT_EQ(check::JsonString("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
  EXPECT_EQ(check::JsonString("\n\r\t\b\f"), "\"\\n\\r\\t\\b\\f\"");
  // The length is given because the literal starts with a NUL, at which a plain const char* would
  // end. 0x7F stays raw: JSON requires escapes only below 0x20.
  EXPECT_EQ(check::JsonString(std::string("\0\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
  EXPECT_EQ(check::JsonString("\xd0\x9d\xe2\x82\xac"), "\"\xd0\x9d\xe2\x82\xac\"");
}

// The C1 controls are escaped as the C0 ones are, whether they come as UTF-8 or as a byte
// outside UTF-8 that stands for the character of its value.
TEST(JsonStringTest, EscapesTheC1Controls) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  // Some literals are split because \x takes every hex digit that follows, so "\x9b31m" would be
  // one escape. The sequence C2 9B is U+009B and is escaped; the 9B inside E2 80 9B is part of a
  // longer character and is not.
  for (const Case& c : {
           Case{"a\xc2\x9b"
                "31m",
                "\"a\\u009b31m\""},
           Case{"\xc2\x80\xc2\x9f\xc2\xa0", "\"\\u0080\\u009f\xc2\xa0\""},
           Case{"\x9b"
                "31m",
                "\"\\u009b31m\""},
           Case{"\xcd\x85", "\"\xcd\x85\""},  // U+0345: a character, no control
           Case{"\xe2\x80\x9b", "\"\xe2\x80\x9b\""},
           Case{"\xcd\xee\x9f", "\"\xc3\x8d\xc3\xae\\u009f\""},  // Windows-1251 and a 0x9F
       }) {
    EXPECT_EQ(check::JsonString(c.bytes), c.json);
    EXPECT_TRUE(nlohmann::json::parse(check::JsonString(c.bytes)).is_string());
  }
}

TEST(JsonStringTest, KeepsEveryByteOfTextThatIsNotUtf8) {
  // Windows-1251 bytes, a cut-short sequence, an overlong one and a surrogate.
  for (const std::string& bytes :
       {std::string("\xcd\xee\xe2\xee\xf1\xf2\xe8.htm"), std::string("a\xd0"),
        std::string("\xc0\xaf"), std::string("\xed\xa0\x80\xd0\x9d")}) {
    const std::string json = check::JsonString(bytes);
    nlohmann::json parsed = nlohmann::json::parse(json);  // throws on invalid UTF-8
    // Decoding the characters below U+0100 back to bytes gives the input again, except where
    // the input held real UTF-8.
    std::string text = parsed.get<std::string>();
    EXPECT_FALSE(text.empty());
    std::string back;
    for (size_t i = 0; i < text.size();) {
      auto c = static_cast<unsigned char>(text[i]);
      if ((c & 0xE0) == 0xC0 && c <= 0xC3) {
        // Lead bytes C2 and C3 cover U+0080 to U+00FF. The byte CD, written as U+00CD, arrives as
        // C3 8D, and (3 << 6) | 0x0D gives CD back. An input holding real UTF-8 from that range
        // would not survive: C3 A9 would come back as the one byte E9.
        back += static_cast<char>(((c & 0x03) << 6) | (text[i + 1] & 0x3F));
        i += 2;
      } else if (c >= 0xC4) {
        // The lead byte gives the length of a character from U+0100 up, which is copied whole,
        // such as the D0 9D after the surrogate.
        size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        back += text.substr(i, n);
        i += n;
      } else {
        back += text[i++];
      }
    }
    EXPECT_EQ(back, bytes);
  }
}

TEST(ReportTextTest, FindingsAndSummary) {
  check::Finding f{"site/a.htm", 12, "Images/Logo.GIF", "/s/Images/Logo.GIF", std::nullopt};
  EXPECT_EQ(check::FindingText(f), "site/a.htm:12: Images/Logo.GIF: missing");
  f.case_match = "images/logo.gif";
  EXPECT_EQ(check::FindingText(f),
            "site/a.htm:12: Images/Logo.GIF: missing (case mismatch: images/logo.gif exists)");
  // A line break in a reference becomes a space, so that a finding stays on one line of text.
  f.reference = "a\nb.htm";
  EXPECT_EQ(check::FindingText(f),
            "site/a.htm:12: a b.htm: missing (case mismatch: images/logo.gif exists)");

  EXPECT_EQ(check::SummaryText({}),
            "0 pages read, 0 references checked, 0 missing, 0 case mismatches");
  // The values are pages read, pages unread, references, missing and case mismatches. A count of
  // one takes the singular, and unread pages are named only when there are some.
  EXPECT_EQ(check::SummaryText({1, 0, 1, 1, 1}),
            "1 page read, 1 reference checked, 1 missing, 1 case mismatch");
  EXPECT_EQ(check::SummaryText({12, 2, 340, 5, 3}),
            "12 pages read, 340 references checked, 5 missing, 3 case mismatches, 2 pages could "
            "not be read");
}

TEST(ReportTextTest, EachKindOfFindingSaysWhatItIs) {
  using check::FindingKind;
  EXPECT_EQ(
      check::FindingText({"p.htm", 2, "C:\\x.gif", "", std::nullopt, FindingKind::kWindowsPath}),
      "p.htm:2: C:\\x.gif: absolute Windows path");
  EXPECT_EQ(check::FindingText({"p.htm", 3, "../../x.htm", "/home/x.htm", std::nullopt,
                                FindingKind::kOutsideRoot}),
            "p.htm:3: ../../x.htm: outside the root (/home/x.htm)");
  // Here the page is a folder and the line is 0, which leaves the line number out of the text.
  EXPECT_EQ(check::FindingText(
                {"/s/img", 0, "A.gif, a.GIF", "/s/img", std::nullopt, FindingKind::kCaseCollision}),
            "/s/img: case collision: A.gif, a.GIF");
  check::Summary s{3, 0, 9, 2, 1};
  s.outside_root = 1;
  s.windows_paths = 2;
  s.case_collisions = 1;
  EXPECT_EQ(check::SummaryText(s),
            "3 pages read, 9 references checked, 2 missing, 1 case mismatch, 1 outside the root, "
            "2 absolute Windows paths, 1 case collision");
  EXPECT_EQ(nlohmann::json::parse(check::FindingJson(
                {"p", 1, "r", "t", std::nullopt, FindingKind::kOutsideRoot}))["kind"],
            "outside the root");
}

TEST(ReportJsonTest, AFindingIsOneObjectOnOneLine) {
  check::Finding f{"site/\"q\".htm", 3, "a\nb.htm", "/s/a\nb.htm", "A\nB.htm"};
  const std::string line = check::FindingJson(f);
  // Searched before parsing, since a parser would accept a line break between tokens.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  nlohmann::json j = nlohmann::json::parse(line);
  EXPECT_EQ(j["page"], "site/\"q\".htm");
  EXPECT_EQ(j["line"], 3);
  EXPECT_EQ(j["reference"], "a\nb.htm");
  EXPECT_EQ(j["target"], "/s/a\nb.htm");
  EXPECT_EQ(j["case_mismatch"], "A\nB.htm");
  f.case_match.reset();
  EXPECT_TRUE(nlohmann::json::parse(check::FindingJson(f))["case_mismatch"].is_null());
}

// A reference that cannot be read as a UTF-8 name says why; its bytes are kept as they are in
// the text and, as other bytes that are not UTF-8, as the characters of their values in JSON.
TEST(ReportTest, ReferencesThatCannotBeReadAsUtf8SayWhy) {
  using check::FindingKind;
  check::Finding bad{"p.htm",       4, "\x98\xcd.htm", "", std::nullopt, FindingKind::kUndecodable,
                     "windows-1251"};
  EXPECT_EQ(check::FindingText(bad), "p.htm:4: \x98\xcd.htm: missing (not valid windows-1251)");
  nlohmann::json j = nlohmann::json::parse(check::FindingJson(bad));
  EXPECT_EQ(j["kind"], "not valid in its encoding");
  EXPECT_EQ(j["encoding"], "windows-1251");
  // Each byte becomes the character of its value: 98 is U+0098, in UTF-8 C2 98, and CD is U+00CD,
  // C3 8D.
  EXPECT_EQ(j["reference"], "\xc2\x98\xc3\x8d.htm");
  // The reference itself is plain ASCII; the bytes that are not UTF-8 are in the target, where its
  // escapes are decoded.
  check::Finding escapes{
      "p.htm", 5, "%CD%EE.htm", "/s/\xcd\xee.htm", std::nullopt, FindingKind::kNotUtf8};
  EXPECT_EQ(check::FindingText(escapes),
            "p.htm:5: %CD%EE.htm: missing (its escapes are not UTF-8)");
  j = nlohmann::json::parse(check::FindingJson(escapes));
  EXPECT_EQ(j["kind"], "escapes not UTF-8");
  // Asked with contains, as indexing a non-const object would add the key with a null value.
  EXPECT_FALSE(j.contains("encoding"));
  EXPECT_EQ(j["target"], "/s/\xc3\x8d\xc3\xae.htm");
}

}  // namespace
