// The codec of the journal's records: each kind written exactly as journals on disk have it,
// read back as it went in whatever bytes its paths hold, and every line that is no record
// refused with the reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "journal/Records.h"
#include "text/Printable.h"

namespace {

using journal::Decode;
using journal::Decoded;
using journal::Encode;
using journal::Record;
using namespace std::string_literals;

// Returns a 256-byte string that holds each byte value once, in order from 0x00 to 0xFF, so a path
// built from it puts the NUL, the space, "%", the line breaks and the high bytes through the codec
// at once.
std::string AllBytes() {
  std::string s;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b)
    s += static_cast<char>(b);
  return s;
}

// One record and its exact text. Both tests of GoldenLine run over the same table, one from record
// to text and one from text to record, so neither direction can change without the other being
// noticed.
struct Golden {
  const char* name;
  Record record;
  std::string line;
};

class GoldenLine : public ::testing::TestWithParam<Golden> {};

// The lines as journals have always been written: old journals must read, and new ones must
// read in an older version.
TEST_P(GoldenLine, IsWrittenAsJournalsHoldIt) {
  // The text itself is compared: a new field order or other digits in an escape would fail here
  // even if Decode could still read the result.
  EXPECT_EQ(Encode(GetParam().record), GetParam().line);
}

// The assertion on the record comes first because a refused line leaves it empty, and
// dereferencing an empty optional is undefined.
TEST_P(GoldenLine, ReadsBackAsTheRecord) {
  const Decoded d = Decode(GetParam().line);
  ASSERT_TRUE(d.record) << d.why;
  EXPECT_EQ(*d.record, GetParam().record);
}

// 2^63, the first value that a signed 64-bit number can't hold as a positive one; with the same
// bits it reads as -9223372036854775808.
constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// A single space separates fields, so an empty text is written as a lone "%" and a "%" within a
// path as "%25"; "/s/x%y" becomes "/s/x%25y". A backup that overwrote nothing has "-" where the
// number of the earlier kept file would stand. Modes are written in decimal: 0644 is 4*64 + 4*8 +
// 4*1... that is, 6*64 + 4*8 + 4 = 420. The group 4294967295 is 2^32 - 1, the top of the unsigned
// 32-bit range. These strings are the format on disk, so a failure here means that existing
// journals are affected.
INSTANTIATE_TEST_SUITE_P(
    EachKind, GoldenLine,
    ::testing::Values(
        Golden{"Header", journal::HeaderRecord{1}, "quillbrook-journal 1"},
        Golden{"Root", journal::RootRecord{"/srv/my site"}, "root /srv/my%20site"},
        Golden{"EmptyCommand", journal::CommandRecord{""}, "command %"},
        Golden{"Command", journal::CommandRecord{"quillbrook-cli replace --with f.html ."},
               "command quillbrook-cli%20replace%20--with%20f.html%20."},
        Golden{"Started", journal::StartedRecord{1767225600}, "started 1767225600"},
        Golden{"Finished", journal::FinishedRecord{1767225601}, "finished 1767225601"},
        Golden{"Temps", journal::TempsRecord{"0a1b2c3d"}, "temps 0a1b2c3d"},
        Golden{"Replace", journal::ReplaceRecord{"/s/a.htm", 3, {2049, 131, 120, 1700000000, 5}},
               "replace /s/a.htm 3 2049 131 120 1700000000 5"},
        // Identities above 2^63 have always been written as signed numbers.
        Golden{"ReplaceHighIdentity",
               journal::ReplaceRecord{
                   "/s/a.htm",
                   0,
                   {std::numeric_limits<std::uint64_t>::max(), kTopBit, 0, -86400, 999999999}},
               "replace /s/a.htm 0 -1 -9223372036854775808 0 -86400 999999999"},
        Golden{"Create", journal::CreateRecord{"/s/new file", {1, 2, 0, 0, 0}},
               "create /s/new%20file 1 2 0 0 0"},
        Golden{"BackupOverNothing", journal::BackupRecord{"/s/a.htm~", 0, std::nullopt},
               "backup /s/a.htm~ 0 -"},
        Golden{"BackupOverKept", journal::BackupRecord{"/s/a.htm~", 1, 7}, "backup /s/a.htm~ 1 7"},
        Golden{"Remove", journal::RemoveRecord{"/s/x%y", 2, 0644, 1000, 4294967295u},
               "remove /s/x%25y 2 420 1000 4294967295"},
        Golden{"Rename", journal::RenameRecord{"/s/A B.HTM", "/s/a b.htm"},
               "rename /s/A%20B.HTM /s/a%20b.htm"},
        Golden{"RelinkToEmpty", journal::RelinkRecord{"/s/l", "Target.HTM", ""},
               "relink /s/l Target.HTM %"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Holds no expected text, unlike Golden: these cases check only that the line is printable and
// that nothing is lost on the way back.
struct RoundTrip {
  const char* name;
  Record record;
};

class RecordRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Whatever bytes a path holds, the line is one line of printable fields, and reads back as
// the record.
TEST_P(RecordRoundTrip, ComesBackAsItWentIn) {
  const std::string line = Encode(GetParam().record);
  for (const char c : line) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative; as an unsigned
    // char it is 195 on every platform, in the range check and in the message.
    const auto b = static_cast<unsigned char>(c);
    // 0x20 is let through because spaces separate the fields; 0x7F is DEL, a control character, so
    // the range stops before it.
    EXPECT_TRUE(b >= 0x20 && b < 0x7F) << "byte " << int(b) << " in " << text::PrintableAscii(line);
  }
  const Decoded d = Decode(line);
  ASSERT_TRUE(d.record) << d.why << " in " << line;
  EXPECT_EQ(*d.record, GetParam().record) << line;
}

// A path with spaces, "%", line breaks, a tab, DEL, bytes above 0x7F and a NUL.
const std::string kOdd = "/s/ a%b\n\r\t\x7F\x80\xFF\xC3\xA9%25 -\0end"s;

// Several cases sit where two meanings could be confused. A path "-" must not read as the "-" of
// an absent previous file, and a previous file numbered 0 must not read as absent. The target "%"
// has to be escaped, since a lone "%" means empty. The path "/a b/%20" holds a literal "%20",
// which must come back as those three characters and not as a space. The identities kTopBit - 1
// and kTopBit + 1 lie on both sides of the change of sign: the second is written as
// -9223372036854775807.
INSTANTIATE_TEST_SUITE_P(
    HostilePaths, RecordRoundTrip,
    ::testing::Values(
        RoundTrip{"RootWithEveryByte", journal::RootRecord{AllBytes()}},
        RoundTrip{"CommandWithNewlines", journal::CommandRecord{"a\nb\r\n c "}},
        RoundTrip{"Replace", journal::ReplaceRecord{kOdd, 12, {1, 2, 3, 4, 5}}},
        RoundTrip{"ReplaceExtremes",
                  journal::ReplaceRecord{
                      "/%",
                      std::numeric_limits<std::int64_t>::max(),
                      {kTopBit - 1, kTopBit + 1, std::numeric_limits<std::int64_t>::max(),
                       std::numeric_limits<std::int64_t>::min(), 0}}},
        RoundTrip{"Create", journal::CreateRecord{kOdd, {0, 0, 0, -1, 1}}},
        RoundTrip{"BackupDashPath", journal::BackupRecord{"-", 0, std::nullopt}},
        RoundTrip{"Backup", journal::BackupRecord{kOdd, 4, 0}},
        RoundTrip{"Remove", journal::RemoveRecord{kOdd, 1, 07777, 0, 0}},
        RoundTrip{"RenameSpaces", journal::RenameRecord{"/a b/ c ", "/a b/%20"}},
        RoundTrip{"RelinkHighBytes", journal::RelinkRecord{kOdd, "\xE2\x82\xAC.htm", "%"}},
        RoundTrip{"FinishedBefore1970", journal::FinishedRecord{-1}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A line to refuse, with enough of the message to show that it was refused for the intended cause
// and not for another.
struct Malformed {
  const char* name;
  std::string line;
  std::string why;  // a part of the reason given
};

class MalformedLine : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedLine, IsRefusedWithItsReason) {
  const Decoded d = Decode(GetParam().line);
  EXPECT_FALSE(d.record) << text::PrintableAscii(GetParam().line);
  // A substring search, so the rest of the message may be reworded without touching the table.
  EXPECT_NE(d.why.find(GetParam().why), std::string::npos)
      << "the reason: " << d.why << "\nexpected in it: " << GetParam().why;
}

// Counts and positions include the kind: "replace /a 1 2 3 4 5" has 7 fields where 8 are needed,
// and in "rename  /a /b" the empty field is number 2. The numeric cases go one past a limit: 4096
// is 07777 + 1, 4294967296 is 2^32, and 9223372036854775808 is 2^63, which is accepted only in its
// negative form. The NUL case passes its length, 13, because a string made from the bare literal
// would end at the NUL and lose the rest of the line.
INSTANTIATE_TEST_SUITE_P(
    Refused, MalformedLine,
    ::testing::Values(
        Malformed{"Empty", "", "an empty line"},
        Malformed{"UnknownKind", "frob /a", "the record kind \"frob\" is unknown"},
        Malformed{"KindInCapitals", "Rename /a /b", "\"Rename\" is unknown"},
        Malformed{"EmptyKind", "% /a", "the record kind \"%\" is unknown"},
        Malformed{"TooFewFields", "replace /a 1 2 3 4 5", "has 8 fields, not 7"},
        Malformed{"TooManyFields", "rename /a /b /c", "has 3 fields, not 4"},
        Malformed{"HeaderAlone", "quillbrook-journal", "has 2 fields, not 1"},
        Malformed{"DoubleSpace", "rename  /a /b", "field 2: an empty field"},
        Malformed{"TrailingSpace", "rename /a /b ", "field 4: an empty field"},
        Malformed{"LeadingSpace", " rename /a /b", "field 1: an empty field"},
        Malformed{"ShortEscape", "rename /a%2 /b", "field 2: a \"%\" not followed by two hex"},
        Malformed{"EscapeAtEnd", "rename /a% /b", "a \"%\" not followed by two hex"},
        Malformed{"NotHex", "rename /a%G0 /b", "a \"%\" not followed by two hex"},
        Malformed{"Tab", "rename /a\t/b", "the byte 0x09 is not escaped"},
        Malformed{"CarriageReturn", "rename /a /b\r", "field 3: the byte 0x0D is not escaped"},
        Malformed{"RawUtf8", "rename /caf\xC3\xA9 /b", "the byte 0xC3 is not escaped"},
        Malformed{"Nul", std::string("rename /a\0 /b", 13), "the byte 0x00 is not escaped"},
        Malformed{"NegativeSize", "replace /a 1 2 3 -4 5 6",
                  "the SIZE field \"-4\" is not a whole number of 0 or more"},
        Malformed{"NegativeKept", "replace /a -1 2 3 4 5 6", "the K field \"-1\""},
        Malformed{"PlusSign", "replace /a 1 2 3 +4 5 6", "the SIZE field \"+4\""},
        Malformed{"TrailingBytes", "replace /a 1 2 3 4x 5 6", "the SIZE field \"4x\""},
        Malformed{"EmptyNumber", "replace /a 1 2 3 % 5 6", "the SIZE field \"%\""},
        Malformed{"Nanoseconds", "replace /a 1 2 3 4 5 1000000000",
                  "the MTIME_NS field \"1000000000\" is not a whole number from 0 to 999999999"},
        Malformed{"DevTooLarge", "create /a 9223372036854775808 2 3 4 5",
                  "the DEV field \"9223372036854775808\" is not a whole number of 64 bits"},
        Malformed{"InoTooSmall", "create /a 1 -9223372036854775809 3 4 5", "the INO field"},
        Malformed{"Hex", "create /a 1 2 0x10 4 5", "the SIZE field \"0x10\""},
        Malformed{"ModeTooLarge", "remove /a 1 4096 0 0",
                  "the MODE field \"4096\" is not a whole number from 0 to 4095"},
        Malformed{"UidTooLarge", "remove /a 1 420 4294967296 0", "the UID field"},
        Malformed{"NegativeGid", "remove /a 1 420 0 -1", "the GID field \"-1\""},
        Malformed{"PreviousWord", "backup /a 1 x", "the PREV field \"x\""},
        Malformed{"PreviousNegative", "backup /a 1 -2", "the PREV field \"-2\""},
        Malformed{"StartedWord", "started soon", "the TIME field \"soon\""},
        Malformed{"TokenShort", "temps 0a1b2c3", "the TOKEN field \"0a1b2c3\" is not 8 hex"},
        Malformed{"TokenUpperCase", "temps 0A1B2C3D", "the TOKEN field"},
        Malformed{"TokenSlash", "temps ../../x", "the TOKEN field"},
        Malformed{"VersionZero", "quillbrook-journal 0", "the VERSION field \"0\""}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A bad field is named in the reason as written, escaped, so that the message stays one line
// of text whatever the journal holds.
TEST(MalformedLine, NamesTheFieldEscaped) {
  // "%0A" is a valid escape, so the field decodes to "4" and a line break and is refused as a
  // number. The reason must show "4%0A", not the decoded break.
  const Decoded d = Decode("replace /a 1 2 3 4%0A 5 6");
  ASSERT_FALSE(d.record);
  EXPECT_NE(d.why.find("\"4%0A\""), std::string::npos) << d.why;
}

// Hex digits in either case are read, as a hand-edited journal may have them; the line is
// written again with upper-case ones.
TEST(Decode, ReadsLowerCaseEscapes) {
  // "%2f" decodes to "/", which needs no escape, so this line is not written back as it was read:
  // the second path becomes plain "/x/".
  const Decoded d = Decode("rename /caf%c3%a9 /x%2f");
  ASSERT_TRUE(d.record) << d.why;
  EXPECT_EQ(*d.record, Record(journal::RenameRecord{"/caf\xC3\xA9", "/x/"}));
  EXPECT_EQ(Encode(*d.record), "rename /caf%C3%A9 /x/");
}

// Each part of the stamp gets a different number, 7 to 13, so that a swapped or misplaced field
// can't go unnoticed.
TEST(RecordedVersion, IsTheStampsIdentitySizeAndTime) {
  platform::FileStamp stamp;
  stamp.dev = 7;
  stamp.ino = 8;
  stamp.size = 9;
  stamp.mtime = {10, 11};
  stamp.ctime = {12, 13};
  const journal::RecordedVersion v = journal::VersionOf(stamp);
  // The extra parentheses keep the commas in the braces from being taken as separators of the
  // macro's arguments.
  EXPECT_EQ(v, (journal::RecordedVersion{7, 8, 9, 10, 11}));
  EXPECT_TRUE(journal::IsVersion(stamp, v));
  stamp.ctime = {0, 0};  // the change time is not part of it
  EXPECT_TRUE(journal::IsVersion(stamp, v));
  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and the list could not be deduced.
  for (auto change :
       {+[](platform::FileStamp& s) { s.ino = 1; }, +[](platform::FileStamp& s) { s.size = 1; },
        +[](platform::FileStamp& s) { s.mtime.tv_nsec = 1; }}) {
    // Each change starts from a new copy, so a mismatch comes from that one field alone; the last
    // differs by nanoseconds only, 1 against 11.
    platform::FileStamp other = stamp;
    change(other);
    EXPECT_FALSE(journal::IsVersion(other, v));
  }
}

}  // namespace
