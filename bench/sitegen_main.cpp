// qb-sitegen: writes generated sites for the benchmarks.
//   qb-sitegen site ROOT PAGES BYTES [SEED]     PAGES pages of about BYTES bytes under ROOT
//   qb-sitegen page FILE BYTES [SEED [ENDS]]    one page of about BYTES bytes, with line ends
//                                               ENDS: crlf, lf, cr or mixed
//   qb-sitegen names ROOT FILES LIST [SEED]     FILES empty mixed-case files; their paths to LIST
// Sizes take a K, M or G suffix (powers of 1024).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "SiteGen.h"

namespace {

unsigned long long Number(const char* text) {
  char* end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  switch (*end) {
    case 'K':
      return n << 10;
    case 'M':
      return n << 20;
    case 'G':
      return n << 30;
    case '\0':
      return n;
    default:
      throw std::invalid_argument(std::string("not a size: ") + text);
  }
}

sitegen::LineEnds Ends(const std::string& name) {
  if (name == "crlf")
    return sitegen::LineEnds::kCrLf;
  if (name == "lf")
    return sitegen::LineEnds::kLf;
  if (name == "cr")
    return sitegen::LineEnds::kCr;
  if (name == "mixed")
    return sitegen::LineEnds::kMixed;
  throw std::invalid_argument("line ends must be crlf, lf, cr or mixed, not " + name);
}

int Usage() {
  std::fputs(
      "usage: qb-sitegen site ROOT PAGES BYTES [SEED]\n"
      "       qb-sitegen page FILE BYTES [SEED [crlf|lf|cr|mixed]]\n"
      "       qb-sitegen names ROOT FILES LIST [SEED]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4)
    return Usage();
  const std::string mode = argv[1];
  try {
    if (mode == "site" && (argc == 5 || argc == 6)) {
      uint64_t seed = argc == 6 ? Number(argv[5]) : 1;
      uint64_t bytes = sitegen::WriteSite(argv[2], Number(argv[3]), Number(argv[4]), seed);
      std::printf("%llu\n", static_cast<unsigned long long>(bytes));
      return 0;
    }
    if (mode == "page" && argc >= 4 && argc <= 6) {
      uint64_t seed = argc >= 5 ? Number(argv[4]) : 1;
      sitegen::PageStyle style = sitegen::StyleOf(seed, 0);
      if (argc == 6)
        style.ends = Ends(argv[5]);
      std::string page = sitegen::Page(seed, Number(argv[3]), style);
      std::FILE* f = std::fopen(argv[2], "wb");
      if (!f || std::fwrite(page.data(), 1, page.size(), f) != page.size() || std::fclose(f))
        throw std::runtime_error(std::string("cannot write ") + argv[2]);
      std::printf("%zu\n", page.size());
      return 0;
    }
    if (mode == "names" && (argc == 5 || argc == 6)) {
      uint64_t seed = argc == 6 ? Number(argv[5]) : 1;
      std::FILE* list = std::fopen(argv[4], "wb");
      if (!list)
        throw std::runtime_error(std::string("cannot write ") + argv[4]);
      for (const std::string& path : sitegen::WriteNames(argv[2], Number(argv[3]), seed))
        std::fprintf(list, "%s\n", path.c_str());
      if (std::fclose(list) != 0)
        throw std::runtime_error(std::string("cannot write ") + argv[4]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qb-sitegen: %s\n", e.what());
    return 1;
  }
  return Usage();
}
