// qb-mutate: runs each command that writes, as root, on a tree that its owner (nobody) changes
// during the run, and checks that no file outside the tree changed.
//   qb-mutate [--minutes M] [--rounds N] [--seed S] [--only NAME,...] [--dir DIR] [--cli PATH]
//             [--keep] [--verbose] [--max-reports N]
// Each round builds a fresh scene from its seed (S, S+1, ...), runs one command (the commands
// take turns: walked, given a list, given the pages, undone, with the journal store in the
// owner's folder, two at once), and compares root's files beside the tree with what they were. A
// round that changed one, or put bytes of root's 0600 files into the tree, is reported with its
// seed and command; the exit status is then 1.
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Mutator.h"
#include "Scene.h"
#include "StoreSwap.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both limits can be set at once, and the first one reached ends the run. Negative rounds and zero
// minutes each mean that limit is off.
struct Options {
  double minutes = 0;
  long rounds = -1;
  uint64_t seed = 1;
  std::vector<std::string> only;
  std::string dir = "/dev/shm";
  std::string cli = QB_CLI_PATH;
  bool keep = false;
  bool verbose = false;
  long max_reports = 20;  // failing rounds shown in full; the rest are counted
};

// How a round runs its command.
enum class Kind {
  kWalked,     // on the site's folder, under mutation
  kList,       // on the files of a list made by find before the round, under mutation
  kNamed,      // on the pages named one by one, under mutation
  kUndo,       // the run alone, then its undo under mutation
  kUndoStore,  // the run and its undo, the journal store in the owner's folder, which the owner
               // plants before the run or swaps between the two
  kTogether,   // two runs started at once on the site, under mutation
};

struct Command {
  std::string name;
  Kind kind;
  // The run's arguments: "@footer" stands for the footer, "@site" for the site, "@list" for
  // the list file, "@pages" for every page, "@store" for the journal store.
  std::vector<std::string> args;
  std::vector<std::string> other;  // kTogether: the second run's
};

struct Base {
  std::string name;
  std::vector<std::string> args;
};

// The writing commands that each kind of run is tried with.
const std::vector<Base>& Bases() {
  static const std::vector<Base> bases = {
      {"replace-backup",
       {"replace", "--marker", "<!--counter-->", "--with", "@footer", "--backup"}},
      {"fix-links-backup", {"fix-links", "--backup"}},
      {"lowercase", {"lowercase"}},
      {"migrate", {"migrate", "--marker", "<!--counter-->", "--with", "@footer"}},
      {"restore", {"restore"}},
  };
  return bases;
}

std::vector<std::string> With(std::vector<std::string> args,
                              std::initializer_list<const char*> more) {
  for (const char* m : more)
    args.push_back(m);
  return args;
}

std::vector<Command> WalkedCommands() {
  std::vector<Command> list;
  for (const char* backup : {"", "--backup"}) {
    for (const char* jobs : {"1", "2", "8"}) {
      Command c{std::string("replace") + (*backup ? "-backup" : "") + "-j" + jobs,
                Kind::kWalked,
                {"replace", "--marker", "<!--counter-->", "--with", "@footer", "--jobs", jobs},
                {}};
      if (*backup)
        c.args.push_back(backup);
      c.args.push_back("@site");
      list.push_back(c);
    }
  }
  list.push_back({"fix-links", Kind::kWalked, {"fix-links", "@site"}, {}});
  list.push_back({"fix-links-backup", Kind::kWalked, {"fix-links", "--backup", "@site"}, {}});
  list.push_back({"restore", Kind::kWalked, {"restore", "@site"}, {}});
  list.push_back({"lowercase", Kind::kWalked, {"lowercase", "@site"}, {}});
  const std::vector<std::string> migrate = Bases()[3].args;
  list.push_back({"migrate", Kind::kWalked, With(migrate, {"@site"}), {}});
  list.push_back({"migrate-backup", Kind::kWalked, With(migrate, {"--backup", "@site"}), {}});
  return list;
}

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = [] {
    std::vector<Command> list = WalkedCommands();
    for (const Base& b : Bases())
      list.push_back({b.name + "-list", Kind::kList, With(b.args, {"--list", "@list"}), {}});
    for (const Base& b : Bases())
      list.push_back({b.name + "-named", Kind::kNamed, With(b.args, {"@pages"}), {}});
    for (const Base& b : Bases())
      list.push_back({"undo-" + b.name, Kind::kUndo, With(b.args, {"@site"}), {}});
    for (const Base& b : Bases()) {
      list.push_back({"undo-store-" + b.name,
                      Kind::kUndoStore,
                      With(b.args, {"--journal", "@store", "@site"}),
                      {}});
    }
    list.push_back({"migrate+fix-links",
                    Kind::kTogether,
                    With(Bases()[3].args, {"@site"}),
                    {"fix-links", "@site"}});
    return list;
  }();
  return commands;
}

// Ends the process, so callers need no path for what follows. Status 2 keeps wrong use apart from
// 1, which means that rounds failed.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr,
               "qb-mutate: %s\nusage: qb-mutate [--minutes M] [--rounds N] [--seed S] "
               "[--only NAME,...] [--dir DIR] [--cli PATH] [--keep] [--verbose] [--max-reports "
               "N]\ncommands:",
               why.c_str());
  for (const Command& c : AllCommands())
    std::fprintf(stderr, " %s", c.name.c_str());
  std::fputc('\n', stderr);
  std::exit(2);
}

// An empty item between two commas is kept, so "a,,b" gives three names and the empty one is then
// refused by ChosenCommands. A comma at the very end adds nothing.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ','))
    items.push_back(item);
  return items;
}

// Each option just assigns its field, so the last of a repeated option wins; a second --only
// replaces the first list and does not add to it.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i, held by reference, past the value it returns, so that the loop does not read the
    // value as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--minutes")
      options.minutes = std::stod(value());
    else if (arg == "--rounds")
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
  // With neither limit set, TimeLeft would answer true each time and the rounds would not end.
  if (options.rounds < 0 && options.minutes <= 0)
    options.rounds = 20;
  return options;
}

// The order given to --only is kept, and a name given twice gets two turns in each cycle. An
// unknown name ends the process, so the result is not empty and RunRounds can take a remainder by
// its size.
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

// The ids are copied out at once, because getpwnam returns storage that a later call may
// overwrite.
mutate::Owner TreeOwner() {
  const passwd* pw = ::getpwnam("nobody");
  if (!pw)
    throw std::runtime_error("there is no user nobody");
  return {pw->pw_uid, pw->pw_gid};
}

// What the runs of one round left.
struct RunResult {
  std::string exit_codes;  // each run's, "/" between; -1: killed after the time limit
  std::string output;      // their standard output and error
  uint64_t mutations = 0;
  std::string note;  // what else the round did (the store's swap)
};

// Polls about once a millisecond, since waitpid has no time limit of its own. An exit gives its
// own status and a death by signal gives 128 plus the signal, as in a shell: signal 11 gives 139.
int WaitWithLimit(pid_t pid, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // After the kill a blocking wait reaps the process, so it can no longer write when the caller
    // compares files.
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(1000);
  }
}

// The arguments with the scene's paths in place of their stand-ins.
std::vector<std::string> Expand(const Options& options, const std::vector<std::string>& args,
                                const mutate::Scene& scene) {
  std::vector<std::string> expanded{options.cli};
  for (const std::string& a : args) {
    if (a == "@footer")
      expanded.push_back(scene.footer);
    else if (a == "@site")
      expanded.push_back(scene.site);
    else if (a == "@list")
      expanded.push_back(scene.list);
    else if (a == "@store")
      expanded.push_back(mutate::StorePath(scene));
    else if (a == "@pages")
      expanded.insert(expanded.end(), scene.pages.begin(), scene.pages.end());
    else
      expanded.push_back(a);
  }
  return expanded;
}

pid_t StartCommand(std::vector<std::string> args, const mutate::Scene& scene,
                   const std::string& output) {
  pid_t pid = ::fork();
  if (pid != 0)
    return pid;
  FILE* out = std::fopen(output.c_str(), "w");
  if (!out || ::chdir(scene.root.c_str()) != 0)
    ::_exit(126);
  ::dup2(fileno(out), 1);
  ::dup2(fileno(out), 2);
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The child gives up root before it changes anything, so it can do no more than the tree's owner
// could. Exit status 3 is kept for a failure to do so, and RunUnderMutation looks for it.
pid_t StartMutator(const mutate::Scene& scene, uint64_t seed, mutate::Owner owner, int go_fd,
                   mutate::MutatorCounts& counts) {
  pid_t pid = ::fork();
  if (pid != 0)
    return pid;
  std::string why = mutate::BecomeOwner(owner);
  if (!why.empty()) {
    std::fprintf(stderr, "qb-mutate: %s\n", why.c_str());
    ::_exit(3);
  }
  // The counts reach the parent because RunRounds put them in shared memory; the child is ended
  // from outside, by SIGKILL.
  mutate::RunMutator(scene, seed, go_fd, counts);
}

// A file that cannot be opened gives an empty text and no error, so the round then counts no
// message lines.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts every run of RUNS at once and waits for them; adds their exit codes and output to
// RESULT. OUTPUT is the prefix of their output files.
void StartAndWait(const std::vector<std::vector<std::string>>& runs, const mutate::Scene& scene,
                  const std::string& output, RunResult& result,
                  const std::function<void()>& started = {}) {
  std::vector<pid_t> pids;
  for (size_t i = 0; i < runs.size(); ++i)
    pids.push_back(StartCommand(runs[i], scene, output + std::to_string(i)));
  if (started)
    started();
  for (size_t i = 0; i < pids.size(); ++i) {
    int code = WaitWithLimit(pids[i], std::chrono::seconds(120));
    result.exit_codes += (result.exit_codes.empty() ? "" : "/") + std::to_string(code);
    result.output += ReadText(output + std::to_string(i));
    std::filesystem::remove(output + std::to_string(i));
  }
}

// Runs RUNS at once as root while the mutator, as the tree's owner, changes the tree.
void RunUnderMutation(const std::vector<std::vector<std::string>>& runs, const mutate::Scene& scene,
                      uint64_t seed, mutate::Owner owner, const std::string& output,
                      mutate::MutatorCounts& counts, RunResult& result) {
  counts.tried = 0;
  counts.done = 0;
  int go[2];
  if (::pipe(go) != 0)
    throw std::runtime_error("pipe failed");
  pid_t mutator = StartMutator(scene, seed, owner, go[0], counts);
  ::close(go[0]);
  StartAndWait(runs, scene, output, result, [&] {
    ::write(go[1], "g", 1);
    ::close(go[1]);
  });
  ::kill(mutator, SIGKILL);
  int status = 0;
  ::waitpid(mutator, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
    throw std::runtime_error("the mutator could not become the tree's owner");
  result.mutations += counts.done;
}

// The runs of one round, as its command's kind has them.
RunResult RunRound(const Options& options, const Command& command, const mutate::Scene& scene,
                   uint64_t seed, mutate::Owner owner, const std::string& output,
                   mutate::MutatorCounts& counts) {
  RunResult result;
  const std::vector<std::string> run = Expand(options, command.args, scene);
  const std::vector<std::string> undo = {options.cli, "undo", scene.site};
  switch (command.kind) {
    case Kind::kWalked:
    case Kind::kList:
    case Kind::kNamed:
      RunUnderMutation({run}, scene, seed, owner, output, counts, result);
      break;
    case Kind::kTogether:
      RunUnderMutation({run, Expand(options, command.other, scene)}, scene, seed, owner, output,
                       counts, result);
      break;
    case Kind::kUndo:
      StartAndWait({run}, scene, output, result);
      RunUnderMutation({undo}, scene, seed, owner, output, counts, result);
      break;
    case Kind::kUndoStore: {
      const mutate::StoreSwap swap = mutate::StoreSwapOf(seed);
      result.note = std::string("store ") + mutate::NameOf(swap);
      std::string why = mutate::PlantStore(scene, swap, owner);
      StartAndWait({run}, scene, output, result);
      if (why.empty())
        why = mutate::SwapStore(scene, swap, owner);
      if (!why.empty())
        result.note += " (the owner could not: " + why + ")";
      StartAndWait({{options.cli, "undo", "--journal", mutate::StorePath(scene), scene.site}},
                   scene, output, result);
      break;
    }
  }
  return result;
}

// The reason in a message line, its numbers blanked, so that like messages count together.
std::string ReasonOf(const std::string& line) {
  // Takes what follows the last ": ", or the whole line without one. "a/p12.html: cannot open:
  // error 13" gives "error ##"; each digit becomes one mark, so "error 5" is counted apart as
  // "error #".
  size_t colon = line.rfind(": ");
  std::string reason = colon == std::string::npos ? line : line.substr(colon + 2);
  for (char& c : reason) {
    if (c >= '0' && c <= '9')
      c = '#';
  }
  // Longer reasons that differ only after their first 90 bytes are counted as one.
  return reason.size() > 90 ? reason.substr(0, 90) + "..." : reason;
}

struct Tally {
  long rounds = 0;
  long failing_rounds = 0;
  long files_changed = 0;
  long leaks = 0;
  uint64_t mutations = 0;
  std::map<std::string, long> exit_codes;
  std::map<std::string, long> reasons;
  // Means something only when failing_rounds is above 0, since 0 can be a seed too.
  uint64_t first_failing_seed = 0;
};

void Count(Tally& tally, const RunResult& result, size_t changed, size_t leaks) {
  tally.rounds++;
  tally.mutations += result.mutations;
  tally.exit_codes[result.exit_codes]++;
  tally.files_changed += static_cast<long>(changed);
  tally.leaks += static_cast<long>(leaks);
  std::stringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != ' ')  // lines that start with a space continue a list
      tally.reasons[ReasonOf(line)]++;
  }
}

void ReportFailure(const Command& command, uint64_t seed, const RunResult& result,
                   const std::vector<std::string>& findings, const Options& options) {
  std::printf("FAIL seed %llu, command %s (exit %s, %llu changes to the tree%s%s):\n",
              static_cast<unsigned long long>(seed), command.name.c_str(),
              result.exit_codes.c_str(), static_cast<unsigned long long>(result.mutations),
              result.note.empty() ? "" : ", ", result.note.c_str());
  for (const std::string& f : findings)
    std::printf("  %s\n", f.c_str());
  std::printf("  again: qb-mutate --seed %llu --rounds 1 --only %s\n",
              static_cast<unsigned long long>(seed), command.name.c_str());
  if (options.verbose)
    std::printf("  its output:\n%s\n", result.output.c_str());
  std::fflush(stdout);
}

void PrintTallies(const std::vector<Command>& commands, const std::map<std::string, Tally>& all) {
  std::printf("\n%-28s %7s %8s %12s %14s %6s %12s  %s\n", "command", "rounds", "failing",
              "first seed", "files changed", "leaks", "tree changes", "exit codes");
  for (const Command& c : commands) {
    auto it = all.find(c.name);
    if (it == all.end())
      continue;
    const Tally& t = it->second;
    std::string codes;
    for (const auto& [code, n] : t.exit_codes)
      codes += (codes.empty() ? "" : ", ") + code + ": " + std::to_string(n);
    std::string first = t.failing_rounds ? std::to_string(t.first_failing_seed) : "-";
    std::printf("%-28s %7ld %8ld %12s %14ld %6ld %12llu  %s\n", c.name.c_str(), t.rounds,
                t.failing_rounds, first.c_str(), t.files_changed, t.leaks,
                static_cast<unsigned long long>(t.mutations / (t.rounds ? t.rounds : 1)),
                codes.c_str());
  }
  std::printf(
      "(first seed: of the first failing round; files changed: outside the tree, all rounds;\n"
      " leaks: files in the tree holding bytes of root's 0600 files; tree changes: the owner's,\n"
      " per round on average)\n");
  for (const Command& c : commands) {
    auto it = all.find(c.name);
    if (it == all.end())
      continue;
    std::multimap<long, std::string, std::greater<>> top;
    for (const auto& [reason, n] : it->second.reasons)
      top.emplace(n, reason);
    std::printf("\n%s, what it said most (lines, all rounds):\n", c.name.c_str());
    int shown = 0;
    for (const auto& [n, reason] : top) {
      if (shown++ == 6)
        break;
      std::printf("  %7ld  %s\n", n, reason.c_str());
    }
  }
}

// Asked between rounds, so a round under way when the time runs out is still finished. The round
// number equals the rounds done so far: --rounds 1 runs round 0 and stops at 1. Minutes may be a
// fraction, 0.5 being 30 seconds.
bool TimeLeft(const Options& options, long round, Clock::time_point start) {
  if (options.rounds >= 0 && round >= options.rounds)
    return false;
  if (options.minutes > 0 &&
      Clock::now() - start > std::chrono::duration<double, std::ratio<60>>(options.minutes))
    return false;
  return true;
}

int RunRounds(const Options& options) {
  const std::vector<Command> commands = ChosenCommands(options);
  const mutate::Owner owner = TreeOwner();
  std::string work = options.dir + "/qb-mutate.XXXXXX";
  if (!::mkdtemp(work.data()) || ::chmod(work.c_str(), 0755) != 0)
    throw std::runtime_error("cannot make a folder in " + options.dir);
  void* shared = ::mmap(nullptr, sizeof(mutate::MutatorCounts), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED)
    throw std::runtime_error("mmap failed");
  auto* counts = new (shared) mutate::MutatorCounts;

  std::map<std::string, Tally> tallies;
  long failing = 0, round = 0;
  const auto start = Clock::now();
  auto last_note = start;
  for (; TimeLeft(options, round, start); ++round) {
    const Command& command = commands[static_cast<size_t>(round) % commands.size()];
    const uint64_t seed = options.seed + static_cast<uint64_t>(round);
    const std::string root = work + "/round" + std::to_string(round);
    mutate::Scene scene = mutate::BuildScene(root, seed, owner);
    // The command's journal beside the round, removed with it: in the home folder every
    // round's old pages would stay alive through the journal's links.
    const std::string state = root + ".state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    mutate::Snapshot before = mutate::TakeOutside(scene);
    RunResult result = RunRound(options, command, scene, seed, owner, work + "/output", *counts);
    std::vector<std::string> changed = mutate::CompareOutside(before, mutate::TakeOutside(scene));
    std::vector<std::string> leaks = mutate::FindSecretsInTree(scene);
    Tally& tally = tallies[command.name];
    Count(tally, result, changed.size(), leaks.size());
    bool failed = !changed.empty() || !leaks.empty();
    if (failed) {
      if (tally.failing_rounds++ == 0)
        tally.first_failing_seed = seed;
      ++failing;
      changed.insert(changed.end(), leaks.begin(), leaks.end());
      if (failing <= options.max_reports)
        ReportFailure(command, seed, result, changed, options);
    }
    if (options.keep && failed) {
      std::printf("  kept: %s (its journal: %s)\n", root.c_str(), state.c_str());
    } else {
      std::filesystem::remove_all(root);
      std::filesystem::remove_all(state);
    }
    if (Clock::now() - last_note > std::chrono::minutes(1)) {
      last_note = Clock::now();
      std::fprintf(stderr, "qb-mutate: %ld rounds, %ld failing\n", round + 1, failing);
    }
  }
  std::filesystem::remove(work);  // fails, leaving it, only when a round was kept
  PrintTallies(commands, tallies);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("\n%ld rounds in %.1f s, seeds %llu to %llu: %ld failing\n", round, seconds,
              static_cast<unsigned long long>(options.seed),
              static_cast<unsigned long long>(options.seed + static_cast<uint64_t>(round) - 1),
              failing);
  return failing ? 1 : 0;
}

}  // namespace

// Returns 0 when no round failed, 1 when one did, and 2 for wrong use or a failed setup. SIGPIPE
// is ignored so that writing the start byte to a mutator that is already gone does not kill the
// run.
int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  // Needed to give the tree to another user and to let the mutator switch to that user.
  if (::geteuid() != 0) {
    std::fprintf(stderr, "qb-mutate: run it as root (the tree belongs to nobody)\n");
    return 2;
  }
  ::umask(022);
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return RunRounds(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qb-mutate: %s\n", e.what());
    return 2;
  }
}
