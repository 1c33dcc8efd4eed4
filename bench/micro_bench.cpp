// Micro-benchmarks of the in-memory page rewrite, with a memcpy of the same bytes as the floor,
// and of the rename conflict check.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SiteGen.h"
#include "rename/FileNames.h"
#include "rewrite/LineScan.h"
#include "text/Simd.h"
#include "vcl/core/Classes.h"

namespace {

constexpr uint64_t kSeed = 7;

// Line ends of the measured page: 0 CR LF (loaded as it is), 1 LF, 2 mixed (both converted).
sitegen::LineEnds EndsOf(int64_t arg) {
  switch (arg) {
    case 0:
      return sitegen::LineEnds::kCrLf;
    case 1:
      return sitegen::LineEnds::kLf;
    default:
      return sitegen::LineEnds::kMixed;
  }
}

const std::string& PageBytes(int64_t size, int64_t ends) {
  static std::map<std::pair<int64_t, int64_t>, std::string> pages;
  auto [it, added] = pages.try_emplace({size, ends});
  if (added) {
    it->second = sitegen::Page(kSeed, static_cast<size_t>(size), {EndsOf(ends), true});
  }
  return it->second;
}

const vcl::TStrings& Replacement() {
  static const vcl::TStrings lines = [] {
    vcl::TStrings r;
    r.Add("<!--site counter-->");
    r.Add("<SCRIPT LANGUAGE=JavaScript>NewCounter('Page');</SCRIPT>");
    r.Add("<A HREF=\"http://Counter.Example.NET/\">Counter</A>");
    return r;
  }();
  return lines;
}

void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

// The floor: one copy of the page's bytes.
void BM_Memcpy(benchmark::State& state) {
  const std::string& src = PageBytes(state.range(0), state.range(1));
  std::string dst(src.size(), '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, src.size());
}

// Load only: the bytes are copied in (as a read would) and become the line list.
void BM_Load(benchmark::State& state) {
  const std::string& src = PageBytes(state.range(0), state.range(1));
  vcl::TStrings page;
  for (auto _ : state) {
    std::string bytes(src);
    page.AdoptText(std::move(bytes));
    benchmark::DoNotOptimize(page.Text().data());
  }
  SetBytes(state, src.size());
}

// The whole in-memory rewrite: the bytes are copied in and loaded, every line is scanned and
// the page is cut, and the saved bytes are copied out (as a write would).
void BM_RewritePage(benchmark::State& state) {
  const std::string& src = PageBytes(state.range(0), state.range(1));
  const vcl::TStrings& replacement = Replacement();
  vcl::TStrings page;
  std::string out(src.size() * 2 + 4096, '\0');
  int cut_line = -1;
  for (auto _ : state) {
    std::string bytes(src);
    page.AdoptText(std::move(bytes));
    cut_line = rewrite::RewritePage(page, sitegen::kMarker, replacement).line;
    const std::string& saved = page.Text();
    std::memcpy(out.data(), saved.data(), saved.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (cut_line < 0)
    state.SkipWithError("the generated page was not cut");
  SetBytes(state, src.size());
}

// The scan alone (ScanText) on one vector path: 0 byte by byte, 1 SSE2, 2 AVX2. The page as
// loaded (its breaks CR LF) is copied into a buffer and scanned there, up to its marker near the
// end; the copy alone is BM_Memcpy.
void BM_ScanText(benchmark::State& state) {
  const text::SimdPath path = text::kSimdPaths[state.range(2)];
  if (!text::ForceSimdPath(path)) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  vcl::TStrings loaded;
  loaded.SetText(PageBytes(state.range(0), state.range(1)));
  const std::string& src = loaded.Text();
  std::string buffer(src.size(), '\0');
  rewrite::CutPoint cut;
  for (auto _ : state) {
    std::memcpy(buffer.data(), src.data(), src.size());
    cut = rewrite::ScanText(buffer.data(), buffer.size(), sitegen::kMarker);
    benchmark::DoNotOptimize(cut.offset);
    benchmark::ClobberMemory();
  }
  text::ForceSimdPath(text::BestSimdPath());
  if (cut.reason == rewrite::CutReason::kNone)
    state.SkipWithError("the generated page was not cut");
  SetBytes(state, src.size());
}
BENCHMARK(BM_ScanText)
    ->ArgsProduct({{40 << 10}, {0}, {0, 1, 2}})
    ->ArgNames({"bytes", "ends", "path"});

void PageSizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {4 << 10, 40 << 10, 50 << 20}) {
    for (int64_t ends : {0, 1, 2})
      b->Args({size, ends});
  }
  b->ArgNames({"bytes", "ends"});
}

BENCHMARK(BM_Memcpy)->Apply(PageSizes);
BENCHMARK(BM_Load)->Apply(PageSizes);
BENCHMARK(BM_RewritePage)->Apply(PageSizes);

// The conflict check before renaming N files, half of them pairs that clash. It must grow
// as N log N, not N squared.
void BM_FindConflicts(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<renames::PlannedRename> plans(n);
  for (size_t i = 0; i < n; ++i) {
    renames::PlannedRename& p = plans[i];
    std::string name = "Page_" + std::to_string(i / 2) + ".HTM";
    p.listed = "/nonexistent-qb-bench/Dir/" + name;
    p.from = p.listed + (i % 2 ? "" : "l");
    p.to = "/nonexistent-qb-bench/Dir/page_" + std::to_string(i / 2) + ".htm";
  }
  size_t found = 0;
  for (auto _ : state) {
    found = renames::FindConflicts(plans).size();
    benchmark::DoNotOptimize(found);
  }
  if (found != n / 2)
    state.SkipWithError("unexpected number of conflicts");
  state.SetComplexityN(static_cast<int64_t>(n));
}
BENCHMARK(BM_FindConflicts)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace

BENCHMARK_MAIN();
