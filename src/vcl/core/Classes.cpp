#include "vcl/core/Classes.h"

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define QB_BREAKS_AVX2 1
#endif
#include "platform/ReadFile.h"

namespace vcl {

namespace {

constexpr std::string_view kBreak = "\r\n";

bool HasBreakChars(std::string_view s) {
  return std::memchr(s.data(), '\r', s.size()) != nullptr ||
         std::memchr(s.data(), '\n', s.size()) != nullptr;
}

// The first CR or LF in [p, end), or end.
const char* FindBreak(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int bits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))))
      return p + __builtin_ctz(static_cast<unsigned>(bits));
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\r' || *p == '\n')
      return p;
  }
  return end;
}

// Appends the bytes of s to out with CR LF, lone CR and lone LF each turned into CR LF. When
// `starts` is given, the start (in out) of every line that follows a break is added to it.
void AppendNormalized(std::string& out, std::string_view s, std::vector<size_t>* starts = nullptr) {
  out.reserve(out.size() + s.size() + s.size() / 32);
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* brk = FindBreak(p, end);
    out.append(p, static_cast<size_t>(brk - p));
    if (brk == end)
      break;
    out.append(kBreak);
    p = brk + ((brk[0] == '\r' && brk + 1 < end && brk[1] == '\n') ? 2 : 1);
    if (starts && p < end)
      starts->push_back(out.size());
  }
}

// Whether every line break in s is CR LF: each LF comes right after a CR, and each CR right
// before an LF.
bool AllBreaksCrLfSse2(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  unsigned after_cr = 0;  // 1 when the byte before p is CR
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    if (lfs != (((crs << 1) | after_cr) & 0xFFFFu))
      return false;
    after_cr = crs >> 15;
  }
#endif
  for (; p < end; ++p) {
    if ((*p == '\n') != (after_cr != 0))
      return false;
    after_cr = *p == '\r' ? 1 : 0;
  }
  return after_cr == 0;
}

// The number of bytes the text grows by when its breaks are made CR LF: one for each lone CR
// and each lone LF. With the bits of a block's CRs and LFs, the LFs that end a CR LF are those
// whose bit follows a CR's.
template <unsigned (*kBits)(const char* at, char c)>
[[gnu::always_inline]] inline size_t LoneBreaksBy32(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  size_t grows = 0;
  unsigned after_cr = 0;
  for (; end - p >= 32; p += 32) {
    const unsigned crs = kBits(p, '\r'), lfs = kBits(p, '\n');
    const unsigned pairs = lfs & ((crs << 1) | after_cr);
    grows += static_cast<size_t>(__builtin_popcount(crs) + __builtin_popcount(lfs)) -
             2 * static_cast<size_t>(__builtin_popcount(pairs));
    after_cr = crs >> 31;
  }
  for (; p < end; ++p) {
    const bool cr = *p == '\r', lf = *p == '\n';
    grows += (cr ? 1 : 0) + (lf && !after_cr ? 1 : 0) - (lf && after_cr ? 1 : 0);
    after_cr = cr ? 1 : 0;
  }
  return grows;
}

// The text's first n bytes, now followed by `grows` more, with every break made CR LF. It works
// from the end, so that nothing is read after it has been overwritten: the bytes move up by the
// growth still to come, each lone CR or LF becomes CR LF, and once no growth is to come the rest
// is where it belongs. A CR LF is moved as it is, so a block of 32 bytes without a lone break
// moves whole. A block with one moves whole too where the growth to come leaves room below it
// for its other bytes, which the bytes moved later overwrite.
template <unsigned (*kBits)(const char* at, char c), void (*kMove32)(char* to, const char* from)>
[[gnu::always_inline]] inline void ExpandBreaksBy32(char* text, size_t n, size_t grows) {
  size_t src = n, dst = n + grows;
  bool lf_at_src = false;  // whether the byte that was at src is LF
  while (dst != src && src > 32) {
    const char* block = text + src - 32;
    const unsigned crs = kBits(block, '\r'), lfs = kBits(block, '\n');
    const unsigned lone = (crs | lfs) == 0
                              ? 0
                              : (lfs & ~((crs << 1) | (block[-1] == '\r' ? 1u : 0u))) |
                                    (crs & ~((lfs >> 1) | (lf_at_src ? 1u << 31 : 0u)));
    if (lone == 0 || dst - src >= 32)
      kMove32(text + dst - 32, block);
    if (lone == 0) {
      lf_at_src = (lfs & 1) != 0;
      src -= 32;
      dst -= 32;
      continue;
    }
    const size_t at = src - 32 + static_cast<size_t>(31 - __builtin_clz(lone));
    const size_t run = src - at - 1;
    if (dst - src < 32)
      std::memmove(text + dst - run, text + at + 1, run);
    lf_at_src = text[at] == '\n';
    src = at;
    dst -= run + 2;
    text[dst] = '\r';
    text[dst + 1] = '\n';
  }
  // The first bytes, one at a time.
  while (dst != src && src > 0) {
    const char c = text[--src];
    const bool lone =
        (c == '\n' && !(src > 0 && text[src - 1] == '\r')) || (c == '\r' && !lf_at_src);
    if (lone) {
      dst -= 2;
      text[dst] = '\r';
      text[dst + 1] = '\n';
    } else {
      text[--dst] = c;
    }
    lf_at_src = c == '\n';
  }
}

// Copies 32 bytes, all read before any is written, so that the two places may overlap
// (memmove would be a call).
void Move32Sse2(char* to, const char* from) {
#if defined(__SSE2__)
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), high);
#else
  std::memmove(to, from, 32);
#endif
}

// The bits of the 32 bytes from `at` that are c.
unsigned BitsSse2(const char* at, char c) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(c);
  const auto half = [&](const char* h) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), v)));
  };
  return half(at) | half(at + 16) << 16;
#else
  unsigned bits = 0;
  for (unsigned k = 0; k < 32; ++k)
    bits |= (at[k] == c ? 1u : 0u) << k;
  return bits;
#endif
}

size_t LoneBreaksSse2(std::string_view s) {
  return LoneBreaksBy32<&BitsSse2>(s);
}

void ExpandBreaksSse2(char* text, size_t n, size_t grows) {
  ExpandBreaksBy32<&BitsSse2, &Move32Sse2>(text, n, grows);
}

#if defined(QB_BREAKS_AVX2)
__attribute__((target("avx2"))) inline void Move32Avx2(char* to, const char* from) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

__attribute__((target("avx2"))) inline unsigned BitsAvx2(const char* at, char c) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

// The count of LoneBreaksBy32 in one pass, 64 bytes a step, with no early end: a text whose
// breaks are all CR LF is the one that grows by nothing. A lone LF is an LF whose byte before is
// no CR, and a lone CR a CR whose byte after is no LF; so each lone break is one place where
// "this byte is LF" and "the byte before is CR" differ, or an LF that starts the text, or a CR
// that ends it. The places are summed in byte counters as in a count of LFs.
__attribute__((target("avx2"))) size_t LoneBreaksAvx2(std::string_view s) {
  const char* t = s.data();
  const size_t n = s.size();
  if (n < 65)
    return LoneBreaksSse2(s);
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  const auto differ = [&](size_t k) __attribute__((target("avx2"))) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + k));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + k - 1));
    return _mm256_xor_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(before, cr));
  };
  size_t grows = (t[0] == '\n' ? 1 : 0) + (t[n - 1] == '\r' ? 1 : 0);
  size_t k = 1;
  while (n - k >= 64) {
    // A counter gains at most 2 a step: 120 steps stay within a byte.
    __m256i lanes = zero;
    for (int steps = 0; steps < 120 && n - k >= 64; ++steps, k += 64)
      lanes = _mm256_sub_epi8(_mm256_sub_epi8(lanes, differ(k)), differ(k + 32));
    const __m256i sums = _mm256_sad_epu8(lanes, zero);
    grows += static_cast<size_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 3));
  }
  for (; k < n; ++k)
    grows += (t[k] == '\n') != (t[k - 1] == '\r') ? 1 : 0;
  return grows;
}

__attribute__((target("avx2"))) void ExpandBreaksAvx2(char* text, size_t n, size_t grows) {
  ExpandBreaksBy32<&BitsAvx2, &Move32Avx2>(text, n, grows);
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
#endif

// all_crlf, where given, is a quicker first check than counting (which is then left out for
// the texts that need no change).
struct BreakFunctions {
  bool (*all_crlf)(std::string_view s);
  size_t (*lone)(std::string_view s);
  void (*expand)(char* text, size_t n, size_t grows);
};

constexpr BreakFunctions kBreaksSse2{&AllBreaksCrLfSse2, &LoneBreaksSse2, &ExpandBreaksSse2};
#if defined(QB_BREAKS_AVX2)
constexpr BreakFunctions kBreaksAvx2{nullptr, &LoneBreaksAvx2, &ExpandBreaksAvx2};
#endif

bool Avx2Available() {
#if defined(QB_BREAKS_AVX2)
  static const bool available = HasAvx2();
  return available;
#else
  return false;
#endif
}

std::atomic<bool> use_avx2{true};

const BreakFunctions& Breaks() {
#if defined(QB_BREAKS_AVX2)
  if (use_avx2.load(std::memory_order_relaxed) && Avx2Available())
    return kBreaksAvx2;
#endif
  return kBreaksSse2;
}

// Makes every break CR LF in place where the buffer has room for the growth (the read leaves
// some), and through one reallocation otherwise.
void NormalizeBreaks(std::string& bytes) {
  const BreakFunctions& breaks = Breaks();
  if (breaks.all_crlf != nullptr && breaks.all_crlf(bytes))
    return;
  const size_t n = bytes.size();
  const size_t grows = breaks.lone(bytes);
  if (grows == 0)
    return;
  bytes.resize(n + grows);
  breaks.expand(bytes.data(), n, grows);
}

}  // namespace

void RaiseFileError(const platform::Error& error) {
  switch (error.op) {
    case platform::Op::kOpen:
      throw EFOpenError(error.Message(), error.Reason());
    case platform::Op::kCreate:
      throw EFCreateError(error.Message(), error.Reason());
    case platform::Op::kWrite:
      throw EWriteError(error.Message(), error.Reason());
    case platform::Op::kRename:
    case platform::Op::kRelink:
    case platform::Op::kRemove:
      break;
  }
  throw EStreamError(error.Message(), error.Reason());
}

bool TStrings::EndsWithBreak() const {
  return text_.size() >= 2 && text_[text_.size() - 2] == '\r' && text_.back() == '\n';
}

size_t TStrings::LineEnd(size_t i) const {
  if (i + 1 < starts_.size())
    return starts_[i + 1] - kBreak.size();
  return EndsWithBreak() ? text_.size() - kBreak.size() : text_.size();
}

// Rebuilds the line starts from byte offset `from`, which must be the start of a line (or the
// end of the text). Lines starting before it are kept.
void TStrings::IndexLines(size_t from) const {
  while (!starts_.empty() && starts_.back() >= from)
    starts_.pop_back();
  if (from >= text_.size())
    return;
  starts_.push_back(from);
  const char* base = text_.data();
  size_t pos = from;
  while (const void* hit = std::memchr(base + pos, '\n', text_.size() - pos)) {
    size_t next = static_cast<size_t>(static_cast<const char*>(hit) - base) + 1;
    if (next == text_.size())
      break;
    starts_.push_back(next);
    pos = next;
  }
}

const std::vector<size_t>& TStrings::Starts() const {
  if (!indexed_) {
    starts_.clear();
    IndexLines(0);
    indexed_ = true;
  }
  return starts_;
}

std::string_view TStrings::Get(int i) const {
  Starts();
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k >= starts_.size())
    throw std::out_of_range("line index out of bounds");
  return std::string_view(text_).substr(starts_[k], LineEnd(k) - starts_[k]);
}

void TStrings::Put(int i, std::string_view s) {
  Starts();
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k >= starts_.size())
    throw std::out_of_range("line index out of bounds");
  size_t begin = starts_[k];
  size_t old_len = LineEnd(k) - begin;
  if (s.size() == old_len && !HasBreakChars(s)) {
    std::memcpy(text_.data() + begin, s.data(), s.size());
    return;
  }
  text_.replace(begin, old_len, s);
  IndexLines(begin);
  if (HasBreakChars(s))
    SetText(std::string(text_));
}

void TStrings::Delete(int i) {
  Starts();
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k >= starts_.size())
    throw std::out_of_range("line index out of bounds");
  if (k + 1 == starts_.size()) {
    DeleteFrom(i);
    return;
  }
  size_t begin = starts_[k];
  size_t len = starts_[k + 1] - begin;
  text_.erase(begin, len);
  starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(k));
  for (size_t j = k; j < starts_.size(); ++j)
    starts_[j] -= len;
}

void TStrings::DeleteFrom(int i) {
  Starts();
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k > starts_.size())
    throw std::out_of_range("line index out of bounds");
  if (k == starts_.size())
    return;
  text_.resize(starts_[k]);
  starts_.resize(k);
}

int TStrings::Add(std::string_view line) {
  Starts();
  size_t start;
  if (text_.empty() || EndsWithBreak()) {
    start = text_.size();
    text_.append(line);
    text_.append(kBreak);
  } else {
    text_.append(kBreak);
    start = text_.size();
    text_.append(line);
    // An empty line after the new break is no line: the text now just ends with a break.
    if (line.empty())
      return Count() - 1;
  }
  if (HasBreakChars(line)) {
    SetText(std::string(text_));
  } else {
    starts_.push_back(start);
  }
  return Count() - 1;
}

void TStrings::AddStrings(const TStrings& other) {
  for (int i = 0; i < other.Count(); ++i)
    Add(other.Get(i));
}

void TStrings::Clear() {
  text_.clear();
  starts_.clear();
  indexed_ = true;
}

void TStrings::ReplaceFrom(size_t offset, std::string_view more) {
  text_.resize(offset);
  text_.append(more);
  starts_.clear();
  indexed_ = false;
}

void TStrings::SetText(std::string_view bytes) {
  // Built aside first: `bytes` may be a view of this list's own text.
  std::string normalized;
  std::vector<size_t> starts;
  if (!bytes.empty())
    starts.push_back(0);
  AppendNormalized(normalized, bytes, &starts);
  text_ = std::move(normalized);
  starts_ = std::move(starts);
  indexed_ = true;
}

// The buffer is taken over as it is when every break is CR LF (one pass, checked 32 or 64 bytes
// at a time), and has its breaks made CR LF in place otherwise. The line starts are found when
// first needed.
void TStrings::AdoptText(std::string&& bytes) {
  NormalizeBreaks(bytes);
  text_ = std::move(bytes);
  starts_.clear();
  indexed_ = false;
}

void TStrings::SwapInText(std::string& bytes) {
  NormalizeBreaks(bytes);
  text_.swap(bytes);
  starts_.clear();
  indexed_ = false;
}

bool UseAvx2ForBreaks(bool on) {
  if (on && !Avx2Available())
    return false;
  use_avx2.store(on, std::memory_order_relaxed);
  return true;
}

void TStrings::LoadFromFile(const std::string& path) {
  platform::Result<std::string> bytes = platform::ReadFileBytes(path);
  if (!bytes)
    RaiseFileError(bytes.error());
  AdoptText(std::move(bytes).value());
}

void TStrings::SaveToFile(const std::string& path, const platform::SaveOptions& options) const {
  if (auto saved = platform::WriteFileSafely(path, text_, options); !saved)
    RaiseFileError(saved.error());
}

}  // namespace vcl
