// qb-killundo: each command that writes is killed (SIGKILL) at a random moment on a fresh site,
// then `undo` takes the run back (itself killed now and then, and run again); the tree must then
// be exactly the original, with nothing left behind.
//   qb-killundo [--rounds N] [--seed S] [--only NAME,...] [--dir DIR] [--cli PATH] [--keep]
//               [--verbose] [--max-reports N]
// The commands take turns, round R of the run having seed S+R: the site, which command, when
// it is killed and whether undo is killed follow the seed; where the run then is does not
// always, since it races the clock.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../mutate/Scene.h"
#include "Fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The default folder is memory-backed on Linux, which keeps the many small sites off the disk. The
// default program path is fixed when this is built.
struct Options {
  long rounds = 60;
  uint64_t seed = 1;
  std::vector<std::string> only;
  std::string dir = "/dev/shm";
  std::string cli = QB_CLI_PATH;
  bool keep = false;
  bool verbose = false;
  long max_reports = 20;
};

// The name is what --only accepts and also the key of the calibration and tally maps, so it must
// be unique.
struct Command {
  std::string name;
  std::vector<std::string> args;  // "@footer" stands for the footer; journal and site follow
};

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"replace", {"replace", "--marker", "<!--counter-->", "--with", "@footer"}},
      {"replace-backup",
       {"replace", "--marker", "<!--counter-->", "--with", "@footer", "--backup"}},
      {"fix-links", {"fix-links"}},
      {"lowercase", {"lowercase"}},
      {"migrate", {"migrate", "--marker", "<!--counter-->", "--with", "@footer"}},
      {"restore", {"restore"}},
  };
  return commands;
}

// Exits with 2, the same code main gives for an error, so that 1 is left to mean failing rounds.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr,
               "qb-killundo: %s\nusage: qb-killundo [--rounds N] [--seed S] [--only NAME,...] "
               "[--dir DIR] [--cli PATH] [--keep] [--verbose] [--max-reports N]\ncommands:",
               why.c_str());
  for (const Command& c : AllCommands())
    std::fprintf(stderr, " %s", c.name.c_str());
  std::fputc('\n', stderr);
  std::exit(2);
}

// An empty item between commas is kept: "replace,,lowercase" gives three items, and ChosenCommands
// then refuses the empty one.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ','))
    items.push_back(item);
  return items;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves the loop's own index past it, so a value is not read again
    // as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--rounds")
      options.rounds = std::stol(value());
    else if (arg == "--seed")
      options.seed = std::stoull(value());
    else if (arg == "--only")
      options.only = SplitCommas(value());
    else if (arg == "--dir")
      options.dir = value();
    else if (arg == "--cli")
      options.cli = value();
    else if (arg == "--max-reports")
      options.max_reports = std::stol(value());
    else if (arg == "--keep")
      options.keep = true;
    else if (arg == "--verbose")
      options.verbose = true;
    else
      Usage("unknown option " + arg);
  }
  return options;
}

// Keeps the order given to --only, and a name given twice gets twice the turns.
std::vector<Command> ChosenCommands(const Options& options) {
  if (options.only.empty())
    return AllCommands();
  std::vector<Command> chosen;
  for (const std::string& name : options.only) {
    bool found = false;
    for (const Command& c : AllCommands()) {
      if (c.name == name) {
        chosen.push_back(c);
        found = true;
      }
    }
    if (!found)
      Usage("no command named " + name);
  }
  return chosen;
}

// Where a round's site, footer, journal store and output are.
struct Place {
  std::string site, footer, journal, output;
};

// Starts args[0], a path that is not searched for in PATH, with both output streams added to the
// end of one file. The runs and undos of a round therefore share one log in the order they ran.
// The caller must wait for the returned process.
pid_t Start(const std::vector<std::string>& args, const std::string& output) {
  pid_t pid = ::fork();
  if (pid != 0)
    return pid;
  // From here on this is the child. It leaves only through execv or _exit: a plain exit would
  // flush the parent's copied stdio buffers and print its pending lines twice. The codes 126 and
  // 127 follow the shell's custom.
  FILE* out = std::fopen(output.c_str(), "a");
  if (!out)
    ::_exit(126);
  ::dup2(fileno(out), 1);
  ::dup2(fileno(out), 2);
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// For "replace" this gives: program, replace, --marker, the marker, --with, the footer's path,
// --journal, the store, the site. UndoArgs must name the same store and site, or undo would look
// for the run elsewhere.
std::vector<std::string> RunArgs(const Options& options, const Command& command,
                                 const Place& place) {
  std::vector<std::string> args{options.cli};
  for (const std::string& a : command.args)
    args.push_back(a == "@footer" ? place.footer : a);
  args.insert(args.end(), {"--journal", place.journal, place.site});
  return args;
}

std::vector<std::string> UndoArgs(const Options& options, const Place& place) {
  return {options.cli, "undo", "--journal", place.journal, place.site};
}

// A process's end: its exit code, or 128 + the signal that ended it.
int CodeOf(int status) {
  // A process ended by SIGKILL (9) gives 137, which callers compare with 128 + SIGKILL.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for PID to end; one that hangs for two minutes is killed, and -1 returned.
int WaitFor(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the process still runs, so the loop can watch the
  // deadline as well.
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // Not zero, so a hung last undo makes the round fail.
      return -1;
    }
    ::usleep(200);
  }
  return CodeOf(status);
}

// Kills PID after DELAY_US unless it ended first; returns its code (128 + 9: killed).
int KillAfter(pid_t pid, uint64_t delay_us) {
  // A delay of 0 skips the loop and kills at once, perhaps before the child has reached execv. If
  // the process ends between the last look and the kill, it stays unreaped, so its number can't
  // have passed to another process, and the code returned is its own exit code.
  const auto deadline = Clock::now() + std::chrono::microseconds(delay_us);
  int status = 0;
  while (Clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return CodeOf(status);
    ::usleep(20);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return CodeOf(status);
}

// The bytes of every run's journal file in the store (STORE/SITE/RUN/journal).
uint64_t JournalBytes(const std::string& store) {
  uint64_t bytes = 0;
  std::error_code ec;
  // The error code forms keep a missing folder from throwing: the store need not exist yet when
  // polling starts, and then the sum is 0.
  for (const auto& site : std::filesystem::directory_iterator(store, ec)) {
    std::error_code ec2;
    for (const auto& run : std::filesystem::directory_iterator(site.path(), ec2)) {
      struct stat st;
      if (::stat((run.path() / "journal").c_str(), &st) == 0)
        bytes += static_cast<uint64_t>(st.st_size);
    }
  }
  return bytes;
}

// Kills PID once the journal in STORE holds THRESHOLD bytes (or after two minutes), unless it
// ended first.
int KillAtJournalSize(pid_t pid, const std::string& store, uint64_t threshold) {
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return CodeOf(status);
    // The size is only sampled, so the journal may have grown past the threshold by the time the
    // kill lands. A threshold the journal never reaches lets the run end by itself.
    if (JournalBytes(store) >= threshold || Clock::now() > deadline)
      break;
    ::usleep(20);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return CodeOf(status);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The root must be new for each call, since BuildSite refuses a site that exists. The journal
// store is only named here, not created.
Place MakePlace(const std::string& root, uint64_t seed) {
  std::filesystem::create_directories(root);
  Place place{root + "/site", "", root + "/journal", root + "/output"};
  place.footer = killundo::BuildSite(place.site, seed);
  return place;
}

// How long a whole run and a whole undo of a command take, when the run's journal begins and
// how big it grows, on the site of seed 0: the ranges the kills are drawn from.
struct Calibration {
  uint64_t run_us = 0, journal_begins_us = 0, undo_us = 0, journal_bytes = 0;
};

uint64_t MicrosecondsSince(Clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

Calibration Calibrate(const Options& options, const Command& command, const std::string& work) {
  const std::string root = work + "/calibrate-" + command.name;
  Place place = MakePlace(root, 0);
  Calibration c;
  auto start = Clock::now();
  pid_t run = Start(RunArgs(options, command, place), place.output);
  int status = 0;
  while (::waitpid(run, &status, WNOHANG) != run) {
    // Only the first sight of a non-empty journal is kept. If none is seen, the value stays 0 and
    // timed kills are drawn from the run's very start.
    if (c.journal_begins_us == 0 && JournalBytes(place.journal) > 0)
      c.journal_begins_us = MicrosecondsSince(start);
    ::usleep(20);
  }
  c.run_us = MicrosecondsSince(start);
  // Must be read before the undo starts, so that it measures what the run alone wrote.
  c.journal_bytes = JournalBytes(place.journal);
  start = Clock::now();
  WaitFor(Start(UndoArgs(options, place), place.output));
  c.undo_us = MicrosecondsSince(start);
  std::filesystem::remove_all(root);
  return c;
}

struct Round {
  std::string kill;  // how the run was killed
  bool run_killed = false;
  bool undo_killed = false;
  int undo_code = 0;  // the last undo's
  bool nothing_to_undo = false;
  std::string output;  // every run's and undo's
  std::vector<std::string> differences, leftovers;
};

Round RunRound(const Options& options, const Command& command, const Calibration& calibration,
               const Place& place, uint64_t seed) {
  // The seed is altered so that the kill draws don't repeat the very sequence BuildSite drew from
  // the plain seed, which would tie the kill to the site's shape.
  mutate::Random random(seed ^ 0x6b696c6cULL);
  const killundo::Tree before = killundo::TakeTree(place.site);
  Round round;
  pid_t run = Start(RunArgs(options, command, place), place.output);
  int code;
  // Two ways to choose the moment: by time, which spreads kills over the whole run, or by journal
  // size, which ties them to the run's progress whatever the machine's speed.
  if (random.OneIn(2)) {
    // from when the journal begins to the run's end
    const uint64_t begins = std::min(calibration.journal_begins_us, calibration.run_us);
    // The min above keeps this subtraction from wrapping below zero, and the + 1 keeps the range
    // from being empty. With a run of 5000 us and a journal from 1200 us, Below(3801) gives delays
    // of 1200 to 5000 us.
    const uint64_t delay = begins + random.Below(calibration.run_us - begins + 1);
    round.kill = "after " + std::to_string(delay) + " us";
    code = KillAfter(run, delay);
  } else {
    // At least 1, so that the kill waits for the journal to begin. With 4096 calibrated bytes the
    // threshold is 1 to 4097, and the top value lets a run with a journal of that size finish.
    const uint64_t bytes = 1 + random.Below(calibration.journal_bytes + 1);
    round.kill = "at " + std::to_string(bytes) + " journal bytes";
    code = KillAtJournalSize(run, place.journal, bytes);
  }
  round.run_killed = code == 128 + SIGKILL;
  // Sometimes an undo is itself interrupted, to check that another undo can carry on from whatever
  // state it left.
  if (random.OneIn(3)) {
    const uint64_t delay = random.Below(calibration.undo_us + 1);
    round.kill += ", undo after " + std::to_string(delay) + " us";
    round.undo_killed =
        KillAfter(Start(UndoArgs(options, place), place.output), delay) == 128 + SIGKILL;
  }
  // Marks where the last undo's output starts. The search below must not find the same message
  // from an earlier, killed undo.
  const size_t before_last = ReadText(place.output).size();
  round.undo_code = WaitFor(Start(UndoArgs(options, place), place.output));
  round.output = ReadText(place.output);
  // Depends on the exact wording the program prints. If that message changes, these rounds count
  // as failed undos.
  round.nothing_to_undo = round.undo_code != 0 &&
                          round.output.find("is left to undo", before_last) != std::string::npos;
  round.differences =
      killundo::CompareTrees(before, killundo::TakeTree(place.site), round.leftovers);
  return round;
}

// Finding nothing to undo is accepted only when the tree is unchanged. Leftovers need no test of
// their own, because each is also listed as a difference.
bool Failed(const Round& r) {
  return !r.differences.empty() || (r.undo_code != 0 && !r.nothing_to_undo);
}

struct Tally {
  long rounds = 0, runs_killed = 0, undos_killed = 0, exact = 0, with_leftovers = 0,
       undo_failed = 0, nothing_to_undo = 0, failing = 0;
  uint64_t first_failing_seed = 0;
};

void Count(Tally& t, const Round& r, uint64_t seed) {
  t.rounds++;
  t.runs_killed += r.run_killed;
  t.undos_killed += r.undo_killed;
  t.exact += r.differences.empty();
  t.with_leftovers += !r.leftovers.empty();
  t.undo_failed += r.undo_code != 0 && !r.nothing_to_undo;
  t.nothing_to_undo += r.nothing_to_undo;
  // The right side runs only for a failed round, and the old count is 0 only for the first of
  // them, so the seed is set once.
  if (Failed(r) && t.failing++ == 0)
    t.first_failing_seed = seed;
}

// Scans back until it meets newline number n + 1 and returns what follows it. The newline that
// closes the text counts as the first: for "a\nb\nc\n" and n = 2 the third one found is after "a",
// which gives "b\nc\n".
std::string LastLines(const std::string& text, size_t n) {
  size_t at = text.size();
  for (size_t lines = 0; at > 0 && lines <= n; --at) {
    if (text[at - 1] == '\n' && ++lines > n)
      break;
  }
  return text.substr(at);
}

void Report(const Command& command, uint64_t seed, const Round& r, const Options& options) {
  std::printf(
      "FAIL seed %llu, command %s (killed %s%s; last undo's exit %d): %zu differences, "
      "%zu left behind\n",
      static_cast<unsigned long long>(seed), command.name.c_str(), r.kill.c_str(),
      r.run_killed ? "" : ", but it ended first", r.undo_code, r.differences.size(),
      r.leftovers.size());
  for (size_t i = 0; i < r.differences.size() && i < 12; ++i)
    std::printf("  %s\n", r.differences[i].c_str());
  if (r.differences.size() > 12)
    std::printf("  ... and %zu more\n", r.differences.size() - 12);
  // One round with this seed and this command alone rebuilds the same site and the same draws. The
  // kill may still land elsewhere, since the ranges are measured afresh.
  std::printf("  again: qb-killundo --seed %llu --rounds 1 --only %s\n",
              static_cast<unsigned long long>(seed), command.name.c_str());
  if (options.verbose)
    std::printf("  what the runs said (the last 60 lines):\n%s\n", LastLines(r.output, 60).c_str());
  // Shows each failure at once, even when the output goes to a file or a pipe.
  std::fflush(stdout);
}

void PrintTallies(const std::vector<Command>& commands, const std::map<std::string, Tally>& all) {
  std::printf("\n%-15s %7s %7s %7s %7s %10s %12s %10s %11s\n", "command", "rounds", "killed",
              "undo k.", "exact", "leftovers", "undo failed", "no run", "first fail");
  // Follows the chosen order, not the map's alphabetical one. A command that had no turn, as when
  // there are fewer rounds than commands, has no tally and is left out.
  for (const Command& c : commands) {
    auto it = all.find(c.name);
    if (it == all.end())
      continue;
    const Tally& t = it->second;
    std::string first = t.failing ? std::to_string(t.first_failing_seed) : "-";
    std::printf("%-15s %7ld %7ld %7ld %7ld %10ld %12ld %10ld %11s\n", c.name.c_str(), t.rounds,
                t.runs_killed, t.undos_killed, t.exact, t.with_leftovers, t.undo_failed,
                t.nothing_to_undo, first.c_str());
  }
  std::printf(
      "(killed: runs the kill found still running; undo k.: undos killed before the last one;\n"
      " exact: rounds ending in the original tree, names, bytes and modes; leftovers: rounds\n"
      " leaving a hidden or .NAME.link- file; undo failed: the last undo exited non-zero, but for\n"
      " no run: the last undo found no run to undo: the run was killed before its journal held "
      "one,\n or the killed undo had finished)\n");
}

int RunRounds(const Options& options) {
  const std::vector<Command> commands = ChosenCommands(options);
  // mkdtemp replaces the six X's in this string itself, so the string must be writable and holds
  // the real path afterwards.
  std::string work = options.dir + "/qb-killundo.XXXXXX";
  if (!::mkdtemp(work.data()))
    throw std::runtime_error("cannot make a folder in " + options.dir);
  std::map<std::string, Calibration> calibrations;
  // All commands are measured before the first round, as each round draws its kill from its
  // command's figures.
  for (const Command& c : commands) {
    calibrations[c.name] = Calibrate(options, c, work);
    if (options.verbose)
      std::printf(
          "%s: a whole run %llu us (its journal from %llu us), its undo %llu us, its "
          "journal %llu bytes\n",
          c.name.c_str(), static_cast<unsigned long long>(calibrations[c.name].run_us),
          static_cast<unsigned long long>(calibrations[c.name].journal_begins_us),
          static_cast<unsigned long long>(calibrations[c.name].undo_us),
          static_cast<unsigned long long>(calibrations[c.name].journal_bytes));
  }
  std::map<std::string, Tally> tallies;
  long failing = 0;
  const auto start = Clock::now();
  for (long i = 0; i < options.rounds; ++i) {
    // With all six commands, rounds 0, 6 and 12 run "replace". The seed grows by one each round,
    // whatever the command.
    const Command& command = commands[static_cast<size_t>(i) % commands.size()];
    const uint64_t seed = options.seed + static_cast<uint64_t>(i);
    const std::string root = work + "/round" + std::to_string(i);
    const Place place = MakePlace(root, seed);
    const Round round = RunRound(options, command, calibrations[command.name], place, seed);
    Count(tallies[command.name], round, seed);
    const bool failed = Failed(round);
    // The count goes up for each failing round, even past the report limit, because the exit code
    // and the last line use it.
    if (failed && ++failing <= options.max_reports)
      Report(command, seed, round, options);
    if (options.verbose && !failed)
      std::printf("ok seed %llu, %s, killed %s\n", static_cast<unsigned long long>(seed),
                  command.name.c_str(), round.kill.c_str());
    if (options.keep && failed)
      std::printf("  kept: %s\n", root.c_str());
    else
      std::filesystem::remove_all(root);
  }
  std::filesystem::remove(work);  // fails, leaving it, only when a round was kept
  PrintTallies(commands, tallies);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "\n%ld rounds in %.1f s, seeds %llu to %llu: %ld failing\n", options.rounds, seconds,
      static_cast<unsigned long long>(options.seed),
      static_cast<unsigned long long>(options.seed + static_cast<uint64_t>(options.rounds) - 1),
      failing);
  return failing ? 1 : 0;
}

}  // namespace

// Exits with 0 when no round failed, 1 when some did and 2 when the rounds could not be carried
// out. The umask and the ignored SIGPIPE are set before anything is started, because child
// processes inherit both, so file modes don't depend on the caller's umask.
int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  ::umask(022);
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return RunRounds(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qb-killundo: %s\n", e.what());
    return 2;
  }
}
