// Journals an earlier version wrote after a short write on a full disk: it wrote the records of
// the failed write again from their start, right after the bytes that went in, which end inside
// a record. Read back, each record is there once and no line is refused; a line that is not
// that shape stays refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "journal/Records.h"
#include "journal/Store.h"

namespace {

using journal::Record;

const Record kHeader = journal::HeaderRecord{1};
const Record kRoot = journal::RootRecord{"/s"};
const Record kA = journal::ReplaceRecord{"/s/a.htm", 0, {1, 2, 3, 4, 5}};
const Record kB = journal::RenameRecord{"/s/B.HTM", "/s/b.htm"};
const Record kC = journal::ReplaceRecord{"/s/c%20d.htm", 1, {1, 9, 3, 4, 5}};
const Record kD = journal::CreateRecord{"/s/new.htm", {1, 10, 3, 4, 5}};

std::string Line(const Record& r) {
  return journal::Encode(r) + "\n";
}
std::string Start(const Record& r, size_t bytes) {
  return journal::Encode(r).substr(0, bytes);
}

struct TornCase {
  const char* name;
  std::string text;
  std::vector<Record> read;  // every line a record, in this order
  bool refused = false;      // or: some line is refused
};

void PrintTo(const TornCase& c, std::ostream* os) {
  *os << c.name;
}

class TornJournal : public ::testing::TestWithParam<TornCase> {};

TEST_P(TornJournal, EachRecordIsReadOnce) {
  const TornCase& c = GetParam();
  testing_support::TempDir dir;
  testing_support::WriteFile(journal::JournalPath(dir / "run"), c.text);
  std::vector<Record> read;
  bool refused = false;
  for (const journal::JournalLine& line : journal::ReadJournal(dir / "run")) {
    if (line.decoded.record)
      read.push_back(*line.decoded.record);
    else
      refused = true;
  }
  EXPECT_EQ(refused, c.refused);
  if (!c.refused) {
    EXPECT_EQ(read, c.read);
  }
}

const std::string kBefore = Line(kHeader) + Line(kRoot);

INSTANTIATE_TEST_SUITE_P(
    Writes, TornJournal,
    ::testing::Values(
        // The failed write held C and D; 7 bytes of C went in.
        TornCase{"WriteBeganWithTheCutRecord",
                 kBefore + Start(kC, 7) + Line(kC) + Line(kD),
                 {kHeader, kRoot, kC, kD}},
        // The failed write held A, B, C: A and B went in whole, then 12 bytes of C.
        TornCase{"TwoRecordsBeforeTheCut",
                 kBefore + Line(kA) + Line(kB) + Start(kC, 12) + Line(kA) + Line(kB) + Line(kC) +
                     Line(kD),
                 {kHeader, kRoot, kA, kB, kC, kD}},
        TornCase{"OneRecordBeforeACutInItsKind",
                 kBefore + Line(kA) + Start(kB, 3) + Line(kA) + Line(kB),
                 {kHeader, kRoot, kA, kB}},
        // Two short writes in a row leave two starts before the record: not read (undo refuses
        // the journal, as before).
        TornCase{"CutTwiceStaysRefused",
                 kBefore + Start(kA, 5) + Start(kA, 9) + Line(kA) + Line(kB),
                 {kHeader, kRoot, kA, kB},
                 true},
        // Not that shape: bytes before a record that begin no record written after them, or a
        // record written again that the lines before do not hold.
        TornCase{"NoRecordBeginsSo", kBefore + "garbage" + Line(kA) + Line(kB), {}, true},
        TornCase{"RepeatNotHeldBefore",
                 kBefore + Line(kB) + Start(kC, 12) + Line(kA) + Line(kC),
                 {},
                 true},
        TornCase{"Whole", kBefore + Line(kA) + Line(kB), {kHeader, kRoot, kA, kB}}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
