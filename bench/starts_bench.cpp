// What a switcher pass and a month of advance cost beside starting a program: a whole pass on a
// fresh image (an immediate RIL answer, a 100-entry list, the radio already right) against `cat`
// of that list, paired run by run, and `tamrisk advance 30d` (4,320 passes) against a trivial
// process started as many times, in the same run, then in rounds of a day each. Timings drift on
// a shared machine, so the figures that count are the ratios.
//
//   build/bench/bin/tamrisk_starts [PAIRS [ROUNDS]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the program to its end with its output discarded; the wall time it took.
std::chrono::duration<double, std::milli> TimeRun(const std::vector<std::string>& words) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + words[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto took = Clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(words[0] + " failed");
  return took;
}

void Device(const fs::path& image, const std::vector<std::string>& args) {
  std::vector<std::string> words{TAMRISK_DEVICE_COMMAND, "--device", image.string()};
  words.insert(words.end(), args.begin(), args.end());
  TimeRun(words);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A fresh image whose pass finds its cell listed and the radio already off.
fs::path MakeImage(const fs::path& scratch) {
  const fs::path image = scratch / "image";
  TimeRun({TAMRISK_DEVICE_COMMAND, "init", image.string()});
  Device(image, {"cell", "100"});
  Device(image, {"radio", "off"});
  std::ofstream list(image / "Program Files" / "Tamrisk" / "cells.cfg");
  for (int i = 1; i <= 100; ++i) list << i << '\n';
  return image;
}

void PassAgainstCat(const fs::path& image, int pairs) {
  const std::string list = (image / "Program Files" / "Tamrisk" / "cells.cfg").string();
  const std::string pass = (image / "Program Files" / "Tamrisk" / "Tamrisk.exe").string();
  std::vector<double> passes, cats, ratios;
  for (int i = 0; i < pairs; ++i) {
    const double cat = TimeRun({"/bin/cat", list}).count();
    const double run = TimeRun({pass}).count();
    cats.push_back(cat);
    passes.push_back(run);
    ratios.push_back(run / cat);
    if (i % 50 == 49) Device(image, {"log", "--clear"});  // the log's size stays that of a day
  }
  std::printf(
      "a switcher pass against cat of its 100-line list, %d pairs: median pass %.3f ms, median cat %.3f ms, "
      "median of the ratios %.2f\n",
      pairs, Median(passes), Median(cats), Median(ratios));
}

void MonthAgainstTrue(const fs::path& image) {
  Device(image, {"ril", "answer"});
  Device(image, {"log", "--clear"});
  // A pass by hand arms the ten-minute cycle, as the settings program's save does.
  Device(image, {"clock", "2026-12-22T10:00:00"});
  Device(image, {"run", "Tamrisk"});
  const double month = TimeRun({TAMRISK_DEVICE_COMMAND, "--device", image.string(), "advance", "30d"}).count();
  const auto start = Clock::now();
  for (int i = 0; i < 4320; ++i) TimeRun({"/bin/true"});
  const double trivial = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("advance 30d (4,320 passes): %.2f s; /bin/true started 4,320 times: %.2f s; ratio %.2f\n", month / 1000,
              trivial / 1000, month / trivial);
}

// A month's one measurement swings with what else the host runs; rounds of a day each, every one
// paired with as many starts of /bin/true right after it, give the spread as well.
void DaysAgainstTrue(const fs::path& image, int rounds) {
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) {
    Device(image, {"log", "--clear"});
    const double day = TimeRun({TAMRISK_DEVICE_COMMAND, "--device", image.string(), "advance", "1d"}).count();
    const auto start = Clock::now();
    for (int j = 0; j < 144; ++j) TimeRun({"/bin/true"});
    ratios.push_back(day / std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("advance 1d (144 passes) against 144 starts of /bin/true, %d rounds: median ratio %.2f (%.2f to %.2f)\n",
              rounds, Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::stoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 10;
  try {
    const bench::ScratchFolder scratch;
    const fs::path image = MakeImage(scratch.Path());
    PassAgainstCat(image, pairs);
    MonthAgainstTrue(image);
    DaysAgainstTrue(image, rounds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tamrisk_starts: %s\n", error.what());
    return 1;
  }
  return 0;
}
