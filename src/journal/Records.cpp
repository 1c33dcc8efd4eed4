/*
 * Writes journal records as lines of fields parted by spaces, and reads them back. Encode lets
 * FieldsOf turn a record into its fields, the kind first, and escapes each one. Decode goes the
 * other way: SplitFields parts and unescapes strictly, the kind picks an entry of Kinds, and that
 * entry's function fills the record through a FieldReader. A line that fails at any step gives no
 * record and a reason in `why`. FieldsOf and Kinds describe the same layout twice, so a change to
 * a record's fields has to be made in both.
 */
#include "journal/Records.h"

#include <charconv>
#include <limits>
#include <map>
#include <vector>

#include "text/Ascii.h"

namespace journal {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

using Fields = std::vector<std::string>;

std::string Number(long long n) {
  return std::to_string(n);
}

// The five fields, in the order that FieldReader::Version reads them. An inode of 2^64 - 1 is
// written `-1`, and the cast there turns it back.
void AddVersion(Fields& f, const RecordedVersion& v) {
  // Written signed, as the journal always has: an identity above 2^63 comes out negative.
  f.push_back(Number(static_cast<long long>(v.dev)));
  f.push_back(Number(static_cast<long long>(v.ino)));
  f.push_back(Number(v.size));
  f.push_back(Number(v.mtime_s));
  f.push_back(Number(v.mtime_ns));
}

// The fields of each kind of record, the kind first.
struct FieldsOf {
  Fields operator()(const HeaderRecord& r) const {
    return {"quillbrook-journal", Number(r.version)};
  }
  Fields operator()(const RootRecord& r) const { return {"root", r.path}; }
  Fields operator()(const CommandRecord& r) const { return {"command", r.text}; }
  Fields operator()(const StartedRecord& r) const { return {"started", Number(r.time)}; }
  Fields operator()(const FinishedRecord& r) const { return {"finished", Number(r.time)}; }
  Fields operator()(const TempsRecord& r) const { return {"temps", r.token}; }
  Fields operator()(const ReplaceRecord& r) const {
    Fields f{"replace", r.path, Number(r.kept)};
    AddVersion(f, r.now);
    return f;
  }
  Fields operator()(const CreateRecord& r) const {
    Fields f{"create", r.path};
    AddVersion(f, r.now);
    return f;
  }
  Fields operator()(const BackupRecord& r) const {
    return {"backup", r.path, Number(r.kept), r.previous ? Number(*r.previous) : "-"};
  }
  Fields operator()(const RemoveRecord& r) const {
    return {"remove", r.path, Number(r.kept), Number(r.mode), Number(r.uid), Number(r.gid)};
  }
  Fields operator()(const RenameRecord& r) const { return {"rename", r.from, r.to}; }
  Fields operator()(const RelinkRecord& r) const {
    return {"relink", r.path, r.old_text, r.new_text};
  }
};

std::string HexByte(unsigned char b) {
  return std::string("0x") + kHex[b >> 4] + kHex[b & 15];
}

// The strict reading of one escaped field; nothing, with `why` set, when it is not one.
std::optional<std::string> Unescape(std::string_view field, std::string& why) {
  if (field.empty()) {
    why = "an empty field (an empty value is written \"%\")";
    return std::nullopt;
  }
  // A lone `%` is the empty value; the value `%` itself is written `%25`, so the two cannot be
  // confused.
  if (field == "%")
    return std::string();
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    const auto b = static_cast<unsigned char>(field[i]);
    if (b <= 0x20 || b >= 0x7F) {
      why = "the byte " + HexByte(b) + " is not escaped";
      return std::nullopt;
    }
    if (b != '%') {
      out += field[i];
      continue;
    }
    // Digits past the end count as -1, so `%2` at the end of a field is refused. In `a%20b` the
    // digits give 2 * 16 + 0 = 32, a space, and `i` ends on the `0`, from which the loop steps to
    // `b`.
    const int high = i + 1 < field.size() ? text::HexDigitValue(field[i + 1]) : -1;
    const int low = i + 2 < field.size() ? text::HexDigitValue(field[i + 2]) : -1;
    if (high < 0 || low < 0) {
      why = "a \"%\" not followed by two hex digits";
      return std::nullopt;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Parts the line before unescaping, so that an escaped space stays inside its field: `root
// /srv/My%20Site` gives `root` and `/srv/My Site`. Two spaces in a row, or one at the end, make an
// empty field, which Unescape refuses.
std::optional<Fields> SplitFields(std::string_view line, std::string& why) {
  if (line.empty()) {
    why = "an empty line";
    return std::nullopt;
  }
  Fields fields;
  for (size_t at = 0;;) {
    const size_t space = line.find(' ', at);
    const std::string_view field =
        line.substr(at, space == std::string_view::npos ? line.npos : space - at);
    std::optional<std::string> value = Unescape(field, why);
    if (!value) {
      why = "field " + std::to_string(fields.size() + 1) + ": " + why;
      return std::nullopt;
    }
    fields.push_back(std::move(*value));
    if (space == std::string_view::npos)
      return fields;
    at = space + 1;
  }
}

template <class T>
std::string Range(T min, T max) {
  if (max != std::numeric_limits<T>::max())
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  if (min != std::numeric_limits<T>::min())
    return "a whole number of " + std::to_string(min) + " or more";
  return "a whole number of 64 bits";
}

// Reads the fields of one record; the first failure is kept in `why`, and later reads give
// zeros.
class FieldReader {
 public:
  explicit FieldReader(const Fields& f) : f_(f) {}

  // Indexes are not checked here: Decode compares the field count with the kind's before any
  // reading. Index 0 is the kind.
  const std::string& Text(size_t i) const { return f_[i]; }

  template <class T>
  T Number(size_t i, const char* name, T min = 0, T max = std::numeric_limits<T>::max()) {
    const std::string& s = f_[i];
    T value{};
    // from_chars takes no leading space or `+` and stops at the first character that does not fit,
    // so `end` must be the end of the field: `12x` is refused, and so are an empty field and a
    // number too large for T.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc() && end == s.data() + s.size() && value >= min && value <= max)
      return value;
    if (why.empty())
      why = std::string("the ") + name + " field \"" + EscapeField(s) + "\" is not " +
            Range(min, max);
    return 0;
  }
  // 8 lowercase hex digits.
  std::string Token(size_t i) {
    const std::string& s = f_[i];
    if (s.size() == 8 && s.find_first_not_of("0123456789abcdef") == std::string::npos)
      return s;
    if (why.empty())
      why = "the TOKEN field \"" + EscapeField(s) + "\" is not 8 hex digits";
    return {};
  }
  std::int64_t Kept(size_t i, const char* name) { return Number<std::int64_t>(i, name); }
  std::int64_t Signed(size_t i, const char* name) {
    return Number<std::int64_t>(i, name, std::numeric_limits<std::int64_t>::min());
  }
  RecordedVersion Version(size_t i) {
    RecordedVersion v;
    v.dev = static_cast<std::uint64_t>(Signed(i, "DEV"));
    v.ino = static_cast<std::uint64_t>(Signed(i + 1, "INO"));
    v.size = Number<std::int64_t>(i + 2, "SIZE");
    v.mtime_s = Signed(i + 3, "MTIME_S");
    v.mtime_ns = Number<std::int64_t>(i + 4, "MTIME_NS", 0, 999'999'999);
    return v;
  }

  std::string why;

 private:
  const Fields& f_;
};

struct Kind {
  size_t fields;
  Record (*read)(FieldReader& r);
};

std::optional<std::int64_t> Previous(FieldReader& r) {
  if (r.Text(3) == "-")
    return std::nullopt;
  return r.Kept(3, "PREV");
}

// Built once, at the first call. The counts include the kind and must match FieldsOf: `replace`
// has the kind, the path, the kept number and five fields of version, 8 in all.
const std::map<std::string, Kind, std::less<>>& Kinds() {
  static const std::map<std::string, Kind, std::less<>> kinds = {
      {"quillbrook-journal",
       {2,
        [](FieldReader& r) -> Record {
          return HeaderRecord{r.Number<std::int64_t>(1, "VERSION", 1)};
        }}},
      {"root", {2, [](FieldReader& r) -> Record { return RootRecord{r.Text(1)}; }}},
      {"temps", {2, [](FieldReader& r) -> Record { return TempsRecord{r.Token(1)}; }}},
      {"command", {2, [](FieldReader& r) -> Record { return CommandRecord{r.Text(1)}; }}},
      {"started", {2, [](FieldReader& r) -> Record { return StartedRecord{r.Signed(1, "TIME")}; }}},
      {"finished",
       {2, [](FieldReader& r) -> Record { return FinishedRecord{r.Signed(1, "TIME")}; }}},
      {"replace",
       {8,
        [](FieldReader& r) -> Record {
          // Items in braces are evaluated from left to right, so with several bad fields the
          // reason names the first.
          return ReplaceRecord{r.Text(1), r.Kept(2, "K"), r.Version(3)};
        }}},
      {"create",
       {7,
        [](FieldReader& r) -> Record {
          return CreateRecord{r.Text(1), r.Version(2)};
        }}},
      {"backup",
       {4,
        [](FieldReader& r) -> Record {
          return BackupRecord{r.Text(1), r.Kept(2, "K"), Previous(r)};
        }}},
      {"remove",
       {6,
        [](FieldReader& r) -> Record {
          // The mode is written and read in decimal, so 0644 stands in the line as `420`, and the
          // limit 07777 is 4095: permission, set-ID and sticky bits, with no file type bits.
          return RemoveRecord{r.Text(1), r.Kept(2, "K"),
                              r.Number<std::uint32_t>(3, "MODE", 0, 07777),
                              r.Number<std::uint32_t>(4, "UID"), r.Number<std::uint32_t>(5, "GID")};
        }}},
      {"rename",
       {3,
        [](FieldReader& r) -> Record {
          return RenameRecord{r.Text(1), r.Text(2)};
        }}},
      {"relink",
       {4,
        [](FieldReader& r) -> Record {
          return RelinkRecord{r.Text(1), r.Text(2), r.Text(3)};
        }}},
  };
  return kinds;
}

}  // namespace

// Change time, owner and mode are left out, so linking a file into the run's folder, which moves
// its change time, does not make it another version.
RecordedVersion VersionOf(const platform::FileStamp& stamp) {
  return {static_cast<std::uint64_t>(stamp.dev), static_cast<std::uint64_t>(stamp.ino),
          static_cast<std::int64_t>(stamp.size), static_cast<std::int64_t>(stamp.mtime.tv_sec),
          static_cast<std::int64_t>(stamp.mtime.tv_nsec)};
}

bool IsVersion(const platform::FileStamp& stamp, const RecordedVersion& version) {
  return VersionOf(stamp) == version;
}

// An escaped field is never empty, so `line` is empty just before the first field and each later
// one gets its space. A line break is escaped as `%0A`, so a record stays on one line.
std::string Encode(const Record& record) {
  std::string line;
  for (const std::string& field : std::visit(FieldsOf{}, record)) {
    if (!line.empty())
      line += ' ';
    line += EscapeField(field);
  }
  return line;
}

Decoded Decode(std::string_view line) {
  Decoded out;
  std::optional<Fields> fields = SplitFields(line, out.why);
  if (!fields)
    return out;
  const auto kind = Kinds().find(fields->front());
  if (kind == Kinds().end()) {
    out.why = "the record kind \"" + EscapeField(fields->front()) + "\" is unknown";
    return out;
  }
  if (fields->size() != kind->second.fields) {
    out.why = "a \"" + kind->first + "\" record has " + std::to_string(kind->second.fields) +
              " fields, not " + std::to_string(fields->size());
    return out;
  }
  FieldReader reader(*fields);
  // The record is read to its end even after a bad field, with zeros or empty values in place of
  // what failed; it is kept only if no reason was set.
  Record record = kind->second.read(reader);
  if (!reader.why.empty())
    out.why = "a \"" + kind->first + "\" record: " + reader.why;
  else
    out.record = std::move(record);
  return out;
}

std::string EscapeField(std::string_view field) {
  if (field.empty())
    return "%";
  std::string out;
  out.reserve(field.size());
  for (const char c : field) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes are escaped one by one, so `é` in UTF-8 becomes `%C3%A9`. `%` is escaped too, or
    // Unescape would take it for the start of an escape.
    if (b <= 0x20 || b >= 0x7F || c == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The lenient counterpart of Unescape: it reports no failure, and a `%` without two hex digits
// after it is kept as it stands, so `50%` stays `50%` while `%41` gives `A`. Bytes that Unescape
// would refuse as not escaped pass through.
std::string UnescapeField(std::string_view field) {
  if (field == "%")
    return {};
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size() && text::HexDigitValue(field[i + 1]) >= 0 &&
        text::HexDigitValue(field[i + 2]) >= 0) {
      out += static_cast<char>(text::HexDigitValue(field[i + 1]) * 16 +
                               text::HexDigitValue(field[i + 2]));
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace journal
