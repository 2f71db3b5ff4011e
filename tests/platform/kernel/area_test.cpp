// The file that holds the kernel's objects is input like any file of the image: whatever it
// holds, a process that attaches to it either finds objects that can be or says that they are
// damaged, in one line, and never dies of what it read. It is laid out only while no process is
// attached, and its blocks are had at the layout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "attached_program_test.h"
#include "device/kernel/area.h"
#include "device/kernel/console.h"
#include "holder.h"

namespace {

namespace fs = std::filesystem;
using device::kernel::Area;

class KernelArea : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tamrisk-area-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(device::Image::Create(dir_, devicetest::StartTime()));
    ASSERT_EQ(AttachFailure(), "");  // lays the kernel out
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path Folder() const { return dir_ / ".device"; }
  fs::path File() const { return Folder() / "kernel"; }

  // Why a process that attaches now finds the kernel damaged, or "" when it attaches. The image
  // goes with the call, and the attach with it.
  std::string AttachFailure() const {
    try {
      const auto image = device::Image::Open(dir_);
      image->KernelOf();
      return "";
    } catch (const device::DeviceDamaged& damage) {
      return damage.what();
    }
  }

  std::unique_ptr<Area> ReadArea() const {
    auto area = std::make_unique<Area>();
    const int fd = ::open(File().c_str(), O_RDONLY);
    EXPECT_EQ(::pread(fd, area.get(), sizeof(Area), 0), static_cast<ssize_t>(sizeof(Area)));
    ::close(fd);
    return area;
  }
  uint32_t VersionInFile() const {
    uint32_t version = 0;
    const int fd = ::open(File().c_str(), O_RDONLY);
    EXPECT_EQ(::pread(fd, &version, sizeof version, offsetof(Area, version)), static_cast<ssize_t>(sizeof version));
    ::close(fd);
    return version;
  }
  void WriteBytes(const void* bytes, size_t size, off_t at) const {
    const int fd = ::open(File().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes, size, at), static_cast<ssize_t>(size));
    ::close(fd);
  }

  fs::path dir_;
};

// A slot that cannot be, a counter that has not got that far, a header of another file: each is
// damage that an attach names.
TEST_F(KernelArea, AnAreaThatCannotBeIsNamedDamaged) {
  using device::kernel::kMailAnswered;
  using device::kernel::kMailSent;
  struct Row {
    const char* name;
    std::function<void(Area&)> damage;
    std::string why;
  };
  const Row rows[] = {
      {.name = "zeroed magic",
       .damage = [](Area& a) { a.magic = 0; },
       .why = "its file holds no kernel of this platform"},
      {.name = "a newer layout",
       .damage = [](Area& a) { a.version = device::kernel::kVersion + 1; },
       .why = "laid out by another version of the platform (" + std::to_string(device::kernel::kVersion + 1) + ")"},
      {.name = "a size not the file's", .damage = [](Area& a) { a.size = 7; }, .why = "its header gives the size 7"},
      {.name = "a driven clock off the calendar",
       .damage = [](Area& a) { a.driven = 1, a.driverPid = 1, a.drivenNow = INT64_MAX; },
       .why = "its driven clock cannot be"},
      {.name = "a flag neither set nor clear",
       .damage = [](Area& a) { a.events[1].used = 2; },
       .why = "event 1 is neither free nor used"},
      {.name = "a hold of an event past the table",
       .damage =
           [](Area& a) {
             a.holds[3] = {1, 812, 1, {1, 0}}, a.nextSerial = 1;
           },
       .why = "hold 3 names event 812"},
      {.name = "a wait on an event before the table",
       .damage =
           [](Area& a) {
             auto& p = a.participants[5] = {};
             p.used = 1, p.waitingEvent = -7, p.owner = {1, 0}, p.serial = 1, a.nextSerial = 1;
           },
       .why = "participant 5 waits on event -7"},
      {.name = "a wait decided by neither kind of change",
       .damage =
           [](Area& a) {
             auto& p = a.participants[6] = {};
             p.used = 1, p.byProcesses = 2, p.waitingEvent = -1, p.owner = {1, 0}, p.serial = 1, a.nextSerial = 1;
           },
       .why = "participant 6 cannot be a participant"},
      {.name = "a serial not yet given",
       .damage =
           [](Area& a) {
             auto& f = a.openFiles[0] = {};
             f.used = 1, f.serial = 9, f.owner = {1, 0}, a.nextSerial = 8;
           },
       .why = "open file 0 cannot be an open file"},
      {.name = "a box answered with no button",
       .damage =
           [](Area& a) {
             auto& b = a.boxes[2] = {};
             b.used = 1, b.answer = 3, b.id = 1, b.owner = {1, 0}, b.shownAt = 0, a.nextBox = 1;
           },
       .why = "box 2 has the answer 3"},
      {.name = "a window numbered past its counter",
       .damage =
           [](Area& a) {
             auto& w = a.windows[0] = {};
             w.used = 1, w.id = 9, w.owner = {1, 0}, a.nextWindow = 3;
           },
       .why = "window 0 has a number not yet given"},
      {.name = "mail that cannot be",
       .damage =
           [](Area& a) {
             auto& w = a.windows[0] = {};
             w.used = 1, w.id = 1, w.owner = {1, 0}, w.mail.state = kMailAnswered + 1, a.nextWindow = 1;
           },
       .why = "window 0 has mail that cannot be"},
      {.name = "a text longer than its slot",
       .damage =
           [](Area& a) {
             auto& p = a.processes[0] = {};
             p.used = 1, p.id = {1, 0}, p.program.length = 65;
           },
       .why = "process 0 cannot be a process"},
      {.name = "a name longer than its slot",
       .damage = [](Area& a) { a.messages[4].name.length = 261; },
       .why = "message 4 has a name longer than a name can be"},
      // A start is numbered when it enters: a process or a box names one that has been given.
      {.name = "a process of a start not yet numbered",
       .damage =
           [](Area& a) {
             auto& p = a.processes[3] = {};
             p.used = 1, p.id = {1, 0}, p.number = 8, a.lastStart = 7;
           },
       .why = "process 3 has a number not yet given"},
      {.name = "a process of no start",
       .damage =
           [](Area& a) {
             auto& p = a.processes[3] = {};
             p.used = 1, p.id = {1, 0}, p.number = 0, a.lastStart = 7;
           },
       .why = "process 3 has a number not yet given"},
      {.name = "a box of a start not yet numbered",
       .damage =
           [](Area& a) {
             auto& b = a.boxes[1] = {};
             b.used = 1, b.answer = 0, b.id = 1, b.owner = {1, 0}, b.number = 3, a.nextBox = 1, a.lastStart = 2;
           },
       .why = "box 1 has a number not yet given"},
      {.name = "mail from a start not yet numbered",
       .damage =
           [](Area& a) {
             auto& w = a.windows[0] = {};
             w.used = 1, w.id = 1, w.owner = {1, 0}, w.mail.state = kMailSent, w.mail.sender = 5, a.nextWindow = 1,
             a.lastStart = 4;
           },
       .why = "window 0 has mail that cannot be"},
      {.name = "mail under way from no start",
       .damage =
           [](Area& a) {
             auto& w = a.windows[0] = {};
             w.used = 1, w.id = 1, w.owner = {1, 0}, w.mail.state = kMailSent, w.mail.sender = 0, a.nextWindow = 1;
           },
       .why = "window 0 has mail that cannot be"},
      // The next start would be numbered 0, which no line can name.
      {.name = "a count of starts at its end",
       .damage = [](Area& a) { a.lastStart = UINT64_MAX; },
       .why = "its count of program starts has run out"},
  };
  const auto whole = ReadArea();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto area = std::make_unique<Area>(*whole);
    row.damage(*area);
    WriteBytes(area.get(), sizeof(Area), 0);
    EXPECT_EQ(AttachFailure(), dir_.string() + ": the device's kernel objects are damaged (" + row.why +
                                   "); run 'tamrisk repair' on the image once no program runs there");
  }
  WriteBytes(whole.get(), sizeof(Area), 0);
  EXPECT_EQ(AttachFailure(), "") << "the whole area again";
}

// What stands in the file's place may be no kernel file at all.
TEST_F(KernelArea, AFileThatCannotBeIsNamedDamaged) {
  const fs::path elsewhere = dir_.parent_path() / (dir_.filename().string() + "-kernel");
  struct Row {
    const char* name;
    std::function<void()> damage;
    std::string why;
  };
  const Row rows[] = {
      {.name = "cut short", .damage = [&] { fs::resize_file(File(), 4096); },
       .why = "its file holds 4096 bytes, not " + std::to_string(sizeof(Area))},
      {.name = "grown", .damage = [&] { fs::resize_file(File(), sizeof(Area) + 1); },
       .why = "its file holds " + std::to_string(sizeof(Area) + 1) + " bytes, not " + std::to_string(sizeof(Area))},
      {.name = "a folder", .damage = [&] { fs::remove(File()), fs::create_directory(File()); },
       .why = "its file is a folder"},
      {.name = "a link out of the image",
       .damage = [&] { fs::copy_file(File(), elsewhere), fs::remove(File()), fs::create_symlink(elsewhere, File()); },
       .why = "its file is a link"},
      {.name = "a FIFO", .damage = [&] { fs::remove(File()), ::mkfifo(File().c_str(), 0644); },
       .why = "its file is no regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.damage();
    const std::string failure = AttachFailure();
    EXPECT_NE(failure.find("(" + row.why + ")"), std::string::npos) << failure;
    EXPECT_TRUE(device::LayOutAfresh(Folder()).empty());
    EXPECT_EQ(AttachFailure(), "") << "laid out afresh";
    fs::remove(elsewhere);
  }
}

// Random bytes after a whole header, all of them or one table's: never a crash, always damage.
TEST_F(KernelArea, RandomBytesAfterTheHeaderAreDamage) {
  const auto whole = ReadArea();
  struct Part {
    const char* name;
    size_t begin;
    size_t end;
  };
  const Part parts[] = {
      {"the whole body", offsetof(Area, generation), sizeof(Area)},
      {"the participants", offsetof(Area, participants), offsetof(Area, events)},
      {"the holds", offsetof(Area, holds), offsetof(Area, messages)},
      {"the messages", offsetof(Area, messages), offsetof(Area, windows)},
      {"the boxes", offsetof(Area, boxes), offsetof(Area, openFiles)},
  };
  std::mt19937 random(20261222);
  for (const Part& part : parts) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::string(part.name) + ", round " + std::to_string(round));
      auto area = std::make_unique<Area>(*whole);
      auto* bytes = reinterpret_cast<unsigned char*>(area.get());
      for (size_t i = part.begin; i < part.end; ++i) bytes[i] = static_cast<unsigned char>(random());
      WriteBytes(area.get(), sizeof(Area), 0);
      EXPECT_NE(AttachFailure().find("the device's kernel objects are damaged"), std::string::npos);
    }
  }
}

// A file cut short under a process that maps it faults at the next read; the process finds the
// objects damaged there, and no signal ends it.
TEST_F(KernelArea, AFileCutShortUnderAMappingIsDamage) {
  for (const uintmax_t length : {uintmax_t{0}, uintmax_t{4096}}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(device::LayOutAfresh(Folder()).empty());
    const auto image = device::Image::Open(dir_);
    ASSERT_NO_THROW(image->ConsoleOf()->Check());
    fs::resize_file(File(), length);
    try {
      image->ConsoleOf()->Boxes();  // reads the last of the tables
      ADD_FAILURE() << "no damage found";
    } catch (const device::DeviceDamaged& damage) {
      EXPECT_NE(std::string(damage.what()).find(length == 0 ? "cut short while this program had it mapped" : "holds 4096 bytes"),
                std::string::npos)
          << damage.what();
    }
  }
}

// The file is laid out only while no process is attached: one attached is named instead, one
// killed is no longer attached, and a file gone under attached processes is not laid out again.
TEST_F(KernelArea, OnlyAnAreaNoOneHasIsLaidOut) {
  kerneltest::Holder attached([&] {
    // Kept by the child for as long as it lives.
    static const auto image = device::Image::Open(dir_);
    image->KernelOf();
  });
  ASSERT_GT(attached.Pid(), 0);
  const auto refused = device::LayOutAfresh(Folder());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].pid, attached.Pid());
  const uint64_t before = ReadArea()->layout;
  fs::remove(File());
  EXPECT_NE(AttachFailure().find("(its file is gone while programs run)"), std::string::npos);
  EXPECT_FALSE(fs::exists(File()));
  attached.Kill();
  EXPECT_EQ(AttachFailure(), "") << "laid out at the next attach";
  EXPECT_NE(ReadArea()->layout, before);
  EXPECT_TRUE(device::LayOutAfresh(Folder()).empty());
}

// A file that an older version of the platform laid out is an upgrade: once no process is
// attached to it, the attach lays it out afresh, numbering starts on from the log's highest. While
// one is, or with any other header, it is damage, and the file stays as it was.
TEST_F(KernelArea, AnOlderLayoutIsLaidOutAfreshOnceNoOneHasIt) {
  using device::kernel::kMagic;
  using device::kernel::kVersion;
  constexpr uint64_t kOlderBytes = 40960;  // an older layout's size, not this one's
  const std::string notThisSize = "its file holds 40960 bytes, not " + std::to_string(sizeof(Area));
  struct Row {
    const char* name;
    uint32_t magic;
    uint32_t version;
    uint64_t bytes;       // the file's size
    uint64_t headerSize;  // the size that its header gives
    bool attached;        // a process holds the area open meanwhile
    std::string why;      // the damage named, or "" for an upgrade
  };
  const Row rows[] = {
      {.name = "the layout before",
       .magic = kMagic,
       .version = kVersion - 1,
       .bytes = kOlderBytes,
       .headerSize = kOlderBytes,
       .attached = false,
       .why = ""},
      {.name = "the first layout",
       .magic = kMagic,
       .version = 1,
       .bytes = kOlderBytes,
       .headerSize = kOlderBytes,
       .attached = false,
       .why = ""},
      {.name = "an older layout that a process has open",
       .magic = kMagic,
       .version = kVersion - 1,
       .bytes = kOlderBytes,
       .headerSize = kOlderBytes,
       .attached = true,
       .why = notThisSize},
      {.name = "an older layout cut short",
       .magic = kMagic,
       .version = kVersion - 1,
       .bytes = kOlderBytes,
       .headerSize = kOlderBytes + 4096,
       .attached = false,
       .why = notThisSize},
      {.name = "a layout of no version",
       .magic = kMagic,
       .version = 0,
       .bytes = sizeof(Area),
       .headerSize = sizeof(Area),
       .attached = false,
       .why = "laid out by another version of the platform (0)"},
      {.name = "a newer layout",
       .magic = kMagic,
       .version = kVersion + 1,
       .bytes = sizeof(Area),
       .headerSize = sizeof(Area),
       .attached = false,
       .why = "laid out by another version of the platform (" + std::to_string(kVersion + 1) + ")"},
      {.name = "another file's magic",
       .magic = kMagic + 1,
       .version = kVersion - 1,
       .bytes = sizeof(Area),
       .headerSize = sizeof(Area),
       .attached = false,
       .why = "its file holds no kernel of this platform"},
  };
  std::ofstream(Folder() / "log")
      << "2026-12-22T10:00:00 Tamrisk.exe[41] start\n"
         "2026-12-22T10:00:00 device[42] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed -> Tamrisk.exe[57]\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(device::LayOutAfresh(Folder()).empty());
    {
      const int fd = ::open(File().c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(row.bytes)), 0);
      const struct {
        uint32_t magic;
        uint32_t version;
        uint64_t size;
      } header{row.magic, row.version, row.headerSize};
      ASSERT_EQ(::pwrite(fd, &header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
      ::close(fd);
    }
    std::unique_ptr<kerneltest::Holder> attached;
    if (row.attached) {
      // As an attached program holds it: a shared lock on the file beside the area.
      const fs::path beside = Folder() / "kernel.attached";
      attached = std::make_unique<kerneltest::Holder>([beside] { ::flock(::open(beside.c_str(), O_RDWR), LOCK_SH); });
    }
    const std::string failure = AttachFailure();
    attached.reset();
    if (row.why.empty()) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(fs::file_size(File()), sizeof(Area));
      const auto area = ReadArea();
      EXPECT_EQ(area->version, kVersion);
      EXPECT_EQ(area->lastStart, 57u) << "numbered on from the log's highest";
    } else {
      EXPECT_NE(failure.find("(" + row.why + ")"), std::string::npos) << failure;
      EXPECT_EQ(fs::file_size(File()), row.bytes) << "the file stays as it was";
      EXPECT_EQ(VersionInFile(), row.version);
    }
  }
}

// A layout numbers the starts on from the highest number that the log names, in any line or
// launch, so that no number is given twice to the lines of one log.
TEST_F(KernelArea, ALayoutNumbersStartsOnFromTheLog) {
  struct Row {
    const char* name;
    std::string log;
    uint64_t lastStart;
  };
  const Row rows[] = {
      {.name = "an empty log", .log = "", .lastStart = 0},
      {.name = "a launch past every line",
       .log =
           "2026-12-22T10:00:00 Tamrisk.exe[41] start\n"
           "2026-12-22T10:00:00 device[42] launch \"\\Program Files\\Tamrisk\\Tamrisk.exe\" timed -> Tamrisk.exe[57]\n"
           "2026-12-22T10:00:00 Settings.exe[9] start\n",
       .lastStart = 57},
      // No number is left to go on with: the numbers start again.
      {.name = "the last number a start can have",
       .log = "2026-12-22T10:00:00 Tamrisk.exe[18446744073709551615] start\n",
       .lastStart = 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(Folder() / "log") << row.log;
    ASSERT_TRUE(device::LayOutAfresh(Folder()).empty());
    EXPECT_EQ(ReadArea()->lastStart, row.lastStart);
    EXPECT_EQ(AttachFailure(), "");
  }
}

// A store without room for the file says so at the layout, never with a fault later.
TEST_F(KernelArea, AStoreWithoutRoomFailsTheLayout) {
  fs::remove(File());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string failure;
  try {
    device::Image::Open(dir_)->KernelOf();
  } catch (const std::system_error& error) {
    failure = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(failure, "no room for the device's kernel objects in " + Folder().string() + ": " + std::strerror(EFBIG));
  EXPECT_FALSE(fs::exists(File())) << "no file cut short is left";
  EXPECT_EQ(AttachFailure(), "");
}

}  // namespace
