// Resolving a path beneath a folder: with the kernel's help a link is followed while it stays
// inside, without it no link is followed at all; either way nothing outside is reached.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/beneath.h"

namespace {

namespace fs = std::filesystem;
using device::HostFile;
using device::beneath::Links;

// A folder to resolve beneath, and a folder beside it that links lead out to:
//   inside/a/file, inside/a/b/
//   inside/up -> a (relative, inside)       inside/a/back -> ../a/file (climbs, stays inside)
//   inside/out -> <outside> (absolute)      inside/a/escape -> ../../outside/file (climbs out)
//   inside/abs -> <inside>/a/file (absolute, though it leads inside)
class Beneath : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tamrisk-beneath-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    inside_ = base_ / "inside";
    fs::create_directories(inside_ / "a" / "b");
    fs::create_directories(base_ / "outside");
    std::ofstream(inside_ / "a" / "file") << "in";
    std::ofstream(base_ / "outside" / "file") << "out";
    fs::create_symlink("a", inside_ / "up");
    fs::create_symlink("../a/file", inside_ / "a" / "back");
    fs::create_symlink(base_ / "outside", inside_ / "out");
    fs::create_symlink("../../outside/file", inside_ / "a" / "escape");
    fs::create_symlink(inside_ / "a" / "file", inside_ / "abs");
    folder_ = ::open(inside_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_, 0);
  }
  void TearDown() override {
    ::close(folder_);
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // What the file opened holds, or the error.
  static std::string Outcome(const HostFile& file) {
    if (!file) return std::strerror(file.Error());
    char buffer[16] = {};
    const ssize_t got = ::read(file.Fd(), buffer, sizeof buffer - 1);
    return got < 0 ? std::string("unreadable") : std::string(buffer, static_cast<size_t>(got));
  }

  int folder_ = -1;
  fs::path base_;
  fs::path inside_;
};

TEST_F(Beneath, NothingOutsideIsReached) {
  struct Case {
    const char* path;
    int withKernel;  // 0: reads "in"; an errno value otherwise
    int stepByStep;
  };
  const Case cases[] = {
      {"a/file", 0, 0},
      {"up/file", 0, ELOOP},  // a folder link inside: followed only by the kernel
      {"a/back", 0, ELOOP},   // a file link that climbs and stays inside
      {"up/back", 0, ELOOP},
      {"out/file", EXDEV, ELOOP},
      {"a/escape", EXDEV, ELOOP},
      {"abs", EXDEV, ELOOP},  // absolute: refused wherever it leads
      {"a/missing", ENOENT, ENOENT},
      {"a/file/x", ENOTDIR, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto expected = [](int error) { return error == 0 ? std::string("in") : std::strerror(error); };
    EXPECT_EQ(Outcome(device::beneath::Open(folder_, c.path, O_RDONLY, 0, Links::StayInside)), expected(c.withKernel));
    EXPECT_EQ(Outcome(device::beneath::OpenStepByStep(folder_, c.path, O_RDONLY, 0)), expected(c.stepByStep));
    // Following no link at all, the kernel refuses what the walk refuses.
    EXPECT_EQ(Outcome(device::beneath::Open(folder_, c.path, O_RDONLY, 0, Links::None)), expected(c.stepByStep));
  }
}

// A file is made only where the resolution allows it: never through a link that leads out.
TEST_F(Beneath, NothingIsMadeOutside) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL;
  EXPECT_TRUE(device::beneath::Open(folder_, "up/new", flags, 0644, Links::StayInside));
  EXPECT_TRUE(fs::exists(inside_ / "a" / "new"));
  EXPECT_EQ(device::beneath::Open(folder_, "out/new", flags, 0644, Links::StayInside).Error(), EXDEV);
  EXPECT_EQ(device::beneath::OpenStepByStep(folder_, "out/new", flags, 0644).Error(), ELOOP);
  fs::create_symlink(base_ / "outside" / "dangling", inside_ / "dangling");
  EXPECT_FALSE(device::beneath::Open(folder_, "dangling", O_WRONLY | O_CREAT, 0644, Links::StayInside));
  EXPECT_FALSE(device::beneath::OpenStepByStep(folder_, "dangling", O_WRONLY | O_CREAT, 0644));
  EXPECT_FALSE(fs::exists(base_ / "outside" / "dangling"));
  EXPECT_FALSE(fs::exists(base_ / "outside" / "new"));
}

// O_PATH opens a link itself where nothing follows it; the walk refuses that too.
TEST_F(Beneath, APathOnlyOpenStillRefusesLinks) {
  EXPECT_TRUE(device::beneath::OpenStepByStep(folder_, "a/file", O_PATH, 0));
  EXPECT_EQ(device::beneath::OpenStepByStep(folder_, "abs", O_PATH, 0).Error(), ELOOP);
  EXPECT_TRUE(device::beneath::OpenStepByStep(folder_, "", O_RDONLY | O_DIRECTORY, 0)) << "the folder itself";
}

}  // namespace
