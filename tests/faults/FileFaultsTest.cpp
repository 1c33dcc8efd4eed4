// Faults met while a page is read or saved. Every case runs a replace run over three pages
// whose middle one meets the fault, once through the core and once through the batch command,
// and checks: the error names the page and the system's reason; the first page is saved, the
// faulty page is byte for byte as it was and the last one is untouched (the run stops at the
// first failure); no temporary file is left behind.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FaultCase.h"

namespace faults {
namespace {

std::string Errno(int err) {
  return std::strerror(err);
}

std::string Mkdir(const std::string& path, mode_t mode = 0755) {
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    return "cannot make " + path + ": " + Errno(errno);
  return {};
}

// The first and last pages beside `root`, and the faulty one as the case makes it.
void Surround(const std::string& root, ThreePages& pages) {
  pages.first = root + "/first.html";
  pages.last = root + "/last.html";
  WriteFile(pages.first, SamplePage("first"));
  WriteFile(pages.last, SamplePage("last"));
  pages.folders.push_back(root);
}

// A page of about `size` bytes that stays as large when the run rewrites it.
std::string PageOfSize(size_t size) {
  std::string filler;
  while (filler.size() < size)
    filler += "<p>Filler text for a page that is larger than it needs to be.</p>\n";
  return filler + SamplePage("big");
}

std::string MountTmpfs(const std::string& where, const std::string& size) {
  if (std::string why = Mkdir(where); !why.empty())
    return why;
  if (::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
    return "cannot mount a " + size + " tmpfs: " + Errno(errno);
  return {};
}

// Fills the file system that holds `folder` up to the last byte.
void FillUp(const std::string& folder) {
  int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string chunk(4096, 'x');
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  while (::write(fd, chunk.data(), 1) > 0) {
  }
  ::close(fd);
}

std::string ChownTree(const std::string& root) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0)
    return {};
  if (::chown(root.c_str(), kNobody, kNogroup) != 0)
    return "cannot give " + root + " to nobody: " + Errno(errno);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (::lchown(e.path().c_str(), kNobody, kNogroup) != 0)
      return "cannot give " + e.path().string() + " to nobody: " + Errno(errno);
  }
  return {};
}

struct Expected {
  std::string kind;  // "open", "create" or "write"
  int reason;        // the errno whose text the error carries, or 0 for "Not a regular file"
};

struct FileFault {
  FaultCase c;
  Expected expected;
};

std::string ReasonText(const Expected& e) {
  return e.reason == 0 ? "Not a regular file" : Errno(e.reason);
}

// The message of the error, as the window shows it.
std::string UserMessage(const Expected& e, const std::string& path) {
  if (e.kind == "open")
    return "Cannot open file " + path;
  if (e.kind == "create")
    return "Cannot create file " + path;
  return "Stream write error";
}

std::vector<FileFault> Faults() {
  std::vector<FileFault> all;
  all.reserve(32);  // add() hands out pointers into it
  auto add = [&](std::string name, Expected expected, auto prepare) {
    FileFault f;
    f.c.name = std::move(name);
    f.c.prepare = prepare;
    f.expected = expected;
    all.push_back(std::move(f));
    return &all.back().c;
  };

  add("MissingPage", {"open", ENOENT}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    p.faulty = root + "/missing.html";
    return std::string();
  });

  add("DiskFullForABigPage", {"write", ENOSPC}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    if (std::string why = MountTmpfs(root + "/disk", "256k"); !why.empty())
      return why;
    p.faulty = root + "/disk/big.html";
    WriteFile(p.faulty, PageOfSize(200 * 1024));
    p.folders.push_back(root + "/disk");
    return std::string();
  })->isolation = Isolation::kMountSpace;

  add("DiskFullForASmallPage", {"write", ENOSPC}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    if (std::string why = MountTmpfs(root + "/disk", "64k"); !why.empty())
      return why;
    p.faulty = root + "/disk/small.html";
    WriteFile(p.faulty, SamplePage("small"));
    FillUp(root + "/disk");
    p.folders.push_back(root + "/disk");
    return std::string();
  })->isolation = Isolation::kMountSpace;

  add("FileSizeLimit", {"write", EFBIG}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    p.faulty = root + "/big.html";
    WriteFile(p.faulty, PageOfSize(100 * 1024));
    return std::string();
  })->file_size_limit = 64 * 1024;

  FaultCase* ro =
      add("ReadOnlyFolder", {"create", EACCES}, [](const std::string& root, ThreePages& p) {
        Surround(root, p);
        if (std::string why = Mkdir(root + "/ro"); !why.empty())
          return why;
        p.faulty = root + "/ro/page.html";
        WriteFile(p.faulty, SamplePage("read-only folder"));
        p.folders.push_back(root + "/ro");
        ::chmod(root.c_str(), 0777);
        if (std::string why = ChownTree(root); !why.empty())
          return why;
        ::chmod((root + "/ro").c_str(), 0555);
        return std::string();
      });
  ro->as_nobody = true;

  add("ReadOnlyBindMount", {"create", EROFS}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    const std::string site = root + "/site";
    if (std::string why = Mkdir(site); !why.empty())
      return why;
    p.faulty = site + "/page.html";
    WriteFile(p.faulty, SamplePage("read-only mount"));
    p.folders.push_back(site);
    if (::mount(site.c_str(), site.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "cannot bind-mount a folder: " + Errno(errno);
    // A remount must keep the flags that the mount below holds locked.
    struct statvfs st;
    ::statvfs(site.c_str(), &st);
    unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
    if (st.f_flag & ST_NOSUID)
      flags |= MS_NOSUID;
    if (st.f_flag & ST_NODEV)
      flags |= MS_NODEV;
    if (st.f_flag & ST_NOEXEC)
      flags |= MS_NOEXEC;
    if (::mount(nullptr, site.c_str(), nullptr, flags, nullptr) != 0)
      return "cannot make the bind mount read-only: " + Errno(errno);
    return std::string();
  })->isolation = Isolation::kMountSpace;

  FaultCase* immutable =
      add("ImmutablePage", {"create", EPERM}, [](const std::string& root, ThreePages& p) {
        Surround(root, p);
        p.faulty = root + "/immutable.html";
        WriteFile(p.faulty, SamplePage("immutable"));
        if (std::string why = SetImmutable(p.faulty, true); !why.empty())
          return "the immutable attribute cannot be set here: " + why;
        return std::string();
      });
  immutable->undo = [](const ThreePages& p) { SetImmutable(p.faulty, false); };

  FaultCase* denied =
      add("UnreadablePage", {"open", EACCES}, [](const std::string& root, ThreePages& p) {
        Surround(root, p);
        p.faulty = root + "/secret.html";
        WriteFile(p.faulty, SamplePage("secret"));
        ::chmod(root.c_str(), 0777);
        if (std::string why = ChownTree(root); !why.empty())
          return why;
        if (::geteuid() == 0 && ::chown(p.faulty.c_str(), 0, 0) != 0)
          return "cannot give the page back to root: " + Errno(errno);
        ::chmod(p.faulty.c_str(), ::geteuid() == 0 ? 0600 : 0);
        return std::string();
      });
  denied->as_nobody = true;

  add("FolderListedAsPage", {"open", EISDIR}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    p.faulty = root + "/folder.html";
    return Mkdir(p.faulty);
  });

  add("FifoListedAsPage", {"open", 0}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    p.faulty = root + "/fifo.html";
    if (::mkfifo(p.faulty.c_str(), 0644) != 0)
      return "cannot make a FIFO: " + Errno(errno);
    return std::string();
  });

  add("DeviceListedAsPage", {"open", 0}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    p.faulty = "/dev/null";
    return std::string();
  });

  add("SymlinkLoop", {"open", ELOOP}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    p.faulty = root + "/loop.html";
    if (::symlink("loop2.html", p.faulty.c_str()) != 0 ||
        ::symlink("loop.html", (root + "/loop2.html").c_str()) != 0)
      return "cannot make symbolic links: " + Errno(errno);
    return std::string();
  });

  add("DanglingSymlink", {"open", ENOENT}, [](const std::string& root, ThreePages& p) {
    Surround(root, p);
    p.faulty = root + "/dangling.html";
    if (::symlink("nowhere.html", p.faulty.c_str()) != 0)
      return "cannot make a symbolic link: " + Errno(errno);
    return std::string();
  });
  return all;
}

class FileFaultTest : public ::testing::TestWithParam<FileFault> {
 protected:
  FaultRun Run(Via via) { return RunFaultCase(GetParam().c, via, dir_.path()); }

  // Nobody must reach the pages wherever the test program's own temporary folder lies.
  TempDir dir_{GetParam().c.as_nobody ? TempDir::Reach::kOthers : TempDir::Reach::kOwner};
};

void PrintTo(const FileFault& f, std::ostream* os) {
  *os << f.c.name;
}

void CheckPages(const FaultRun& run) {
  EXPECT_EQ(Difference(run.first, Rewritten(SamplePage("first"))), "")
      << "the page before the fault is saved";
  EXPECT_EQ(Difference(run.faulty, run.faulty_before), "") << "the faulty page keeps its bytes";
  EXPECT_EQ(Difference(run.last, SamplePage("last")), "") << "the run stops at the fault";
  EXPECT_EQ(run.temps, "") << "temporary files left behind";
}

TEST_P(FileFaultTest, CoreStopsWithTheUserMessage) {
  const FileFault& f = GetParam();
  FaultRun run = Run(Via::kCore);
  if (run.skipped)
    GTEST_SKIP() << run.skip_reason;
  CheckPages(run);
  EXPECT_EQ(run.error_kind, f.expected.kind);
  EXPECT_EQ(run.what, UserMessage(f.expected, run.faulty_path));
  EXPECT_EQ(run.reason, ReasonText(f.expected));
}

TEST_P(FileFaultTest, BatchCommandNamesThePageAndTheReason) {
  const FileFault& f = GetParam();
  FaultRun run = Run(Via::kBatch);
  if (run.skipped)
    GTEST_SKIP() << run.skip_reason;
  CheckPages(run);
  EXPECT_EQ(run.signal, 0) << "the command was killed";
  EXPECT_EQ(run.exit_code, 1);
  // The message the window would show, the system's reason, and the page in any case.
  EXPECT_NE(run.err.find(UserMessage(f.expected, run.faulty_path)), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(run.faulty_path), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(ReasonText(f.expected)), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest, ::testing::ValuesIn(Faults()),
                         [](const auto& instance) { return instance.param.c.name; });

}  // namespace
}  // namespace faults
