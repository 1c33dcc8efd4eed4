// The records of a run's journal, one a line, and the one codec that writes and reads them.
//
// A line is a list of fields, each escaped (below) and separated by one space; the first field
// is the record's kind. The records, in the order of the changes:
//   quillbrook-journal 1                            the format's version, the first line
//   root PATH                                       the site root the run went over
//   command TEXT                                    the run's command line
//   started TIME                                    when it began (seconds since 1970)
//   temps TOKEN                                     the token the run's temporary names carry
//   replace PATH K DEV INO SIZE MTIME_S MTIME_NS   the file now there is the new one, DEV...
//   create PATH DEV INO SIZE MTIME_S MTIME_NS       a new file where none was
//   backup PATH K PREV                              a copy of kept K made at PATH, over kept
//                                                   PREV ("-": over nothing)
//   remove PATH K MODE UID GID                      the file removed, kept as K
//   rename FROM TO                                  in one folder
//   relink PATH OLD NEW                             a symbolic link's text
//   finished TIME                                   the run's end, when it got there
// PATHs are absolute and reach the file with no symbolic link on the way. K and PREV name the
// kept files "kK" of the run's folder. DEV and INO are written as signed 64-bit numbers (an
// identity above 2^63 is written negative), MTIME_S may be negative, MTIME_NS is below 10^9,
// MODE is the permission bits (at most 07777, in decimal), UID and GID fit 32 bits; every other
// number is 0 or more.
//
// Every field is escaped: bytes below 0x21, above 0x7E, and "%" as %XX (upper-case hex digits
// written, either case read); an empty field is written "%".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/ReadFile.h"

namespace journal {

// A file as a record names it after the run: its identity, size and modification time.
struct RecordedVersion {
  std::uint64_t dev = 0, ino = 0;
  std::int64_t size = 0, mtime_s = 0, mtime_ns = 0;
  friend bool operator==(const RecordedVersion&, const RecordedVersion&) = default;
};

RecordedVersion VersionOf(const platform::FileStamp& stamp);
// Whether `stamp` is the file at the version recorded.
bool IsVersion(const platform::FileStamp& stamp, const RecordedVersion& version);

struct HeaderRecord {
  std::int64_t version = 1;
  friend bool operator==(const HeaderRecord&, const HeaderRecord&) = default;
};
struct RootRecord {
  std::string path;
  friend bool operator==(const RootRecord&, const RootRecord&) = default;
};
struct CommandRecord {
  std::string text;
  friend bool operator==(const CommandRecord&, const CommandRecord&) = default;
};
struct StartedRecord {
  std::int64_t time = 0;
  friend bool operator==(const StartedRecord&, const StartedRecord&) = default;
};
struct TempsRecord {
  std::string token;  // 8 hex digits (platform::NewTemporaryToken)
  friend bool operator==(const TempsRecord&, const TempsRecord&) = default;
};
struct FinishedRecord {
  std::int64_t time = 0;
  friend bool operator==(const FinishedRecord&, const FinishedRecord&) = default;
};
struct ReplaceRecord {
  std::string path;
  std::int64_t kept = 0;
  RecordedVersion now;
  friend bool operator==(const ReplaceRecord&, const ReplaceRecord&) = default;
};
struct CreateRecord {
  std::string path;
  RecordedVersion now;
  friend bool operator==(const CreateRecord&, const CreateRecord&) = default;
};
struct BackupRecord {
  std::string path;
  std::int64_t kept = 0;
  std::optional<std::int64_t> previous;  // the backup it replaced, kept; none: a new name
  friend bool operator==(const BackupRecord&, const BackupRecord&) = default;
};
struct RemoveRecord {
  std::string path;
  std::int64_t kept = 0;
  std::uint32_t mode = 0, uid = 0, gid = 0;
  friend bool operator==(const RemoveRecord&, const RemoveRecord&) = default;
};
struct RenameRecord {
  std::string from, to;
  friend bool operator==(const RenameRecord&, const RenameRecord&) = default;
};
struct RelinkRecord {
  std::string path, old_text, new_text;
  friend bool operator==(const RelinkRecord&, const RelinkRecord&) = default;
};

using Record = std::variant<HeaderRecord, RootRecord, CommandRecord, StartedRecord, FinishedRecord,
                            ReplaceRecord, CreateRecord, BackupRecord, RemoveRecord, RenameRecord,
                            RelinkRecord, TempsRecord>;

// The record's line, without its line break.
std::string Encode(const Record& record);

// A line read back: the record, or why the line is none.
struct Decoded {
  std::optional<Record> record;
  std::string why;  // set when `record` is not
};

// Reads one line (without its line break). Refused: an unknown kind, the wrong number of
// fields, a field that is empty or holds a byte that should have been escaped, a bad %XX, and
// a number that is not one (sign, range, trailing bytes).
Decoded Decode(std::string_view line);

// One field of a record, escaped, and back. UnescapeField is lenient, for the store's `root`
// file: a "%" not followed by two hex digits is kept as it is.
std::string EscapeField(std::string_view field);
std::string UnescapeField(std::string_view field);

}  // namespace journal
