// Reading a route's file, as a replay reads it: checked whole first, then its steps one at a time,
// in memory that does not grow with the route's length.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "route.h"

namespace {

namespace fs = std::filesystem;

constexpr long kLongRoute = 1'000'000;  // steps: kept whole, they would take some 70 MB

// A route of `steps` cell changes at one time, then its end.
fs::path WriteRoute(const fs::path& file, long steps) {
  std::ofstream out(file, std::ios::binary);
  for (long i = 0; i < steps; ++i) out << "2026-12-22T10:00 cell " << 4711 + i % 2 << '\n';
  out << "2026-12-22T11:00 end\n";
  return file;
}

// Feeds the file into this process's standard input through a pipe, from a process of its own.
void StandardInputFrom(const std::string& file) {
  int ends[2];
  if (::pipe(ends) != 0) ::_exit(3);
  if (::fork() == 0) {
    ::close(ends[0]);
    std::ifstream in(file, std::ios::binary);
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      if (::write(ends[1], buffer, static_cast<size_t>(in.gcount())) < 0) ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  ::dup2(ends[0], STDIN_FILENO);
  ::close(ends[0]);
}

// Reads the route as a replay does, in a process of its own, from the file or, through a pipe,
// from /dev/stdin; the most memory the process held, in kB. It fails when the route is not read
// whole, twice.
long PeakReading(const std::string& route, long steps, bool throughPipe) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (throughPipe) StandardInputFrom(route);
    long seen = 0;
    try {
      const tool::RouteFile file(throughPipe ? "/dev/stdin" : route);
      file.ForEachStep([&](const tool::RouteStep&) { return ++seen > 0; });
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(seen == steps + 1 ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  EXPECT_EQ(::wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << route << ": status " << status;
  return usage.ru_maxrss;
}

TEST(RouteFileTest, ReadsALongRouteTwiceInTheMemoryOfAShortOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer holds freed memory back";
#endif
  const fs::path folder = fs::temp_directory_path() / ("route-test-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string shortRoute = WriteRoute(folder / "short.route", 10).string();
  const std::string longRoute = WriteRoute(folder / "long.route", kLongRoute).string();
  // A pipe is read once, into a copy kept while the route plays.
  for (const bool throughPipe : {false, true}) {
    SCOPED_TRACE(throughPipe ? "through a pipe" : "a regular file");
    const long base = PeakReading(shortRoute, 10, throughPipe);
    EXPECT_LT(PeakReading(longRoute, kLongRoute, throughPipe) - base, 8 * 1024) << "kB more than for 10 steps";
  }
  fs::remove_all(folder);
}

}  // namespace
