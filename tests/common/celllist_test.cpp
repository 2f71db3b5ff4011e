// The cell list file: read as the entries that a 36-unit buffer gives, replaced in one step.
#include <gtest/gtest.h>

#include "celllist.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "attached_program_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::u16string_view kListPath = u"\\Program Files\\Tamrisk\\cells.cfg";

// The name of the new list that this process writes beside the list at `path`.
std::u16string NewListOf(std::u16string_view path) {
  return std::u16string(path) + u"." + device::ToUtf16(std::to_string(::getpid())) + u".new";
}
const std::u16string kNewListPath = NewListOf(kListPath);

using Entries = std::vector<std::u16string>;

void Collect(LPCWSTR pszEntry, LPVOID pvContext) { static_cast<Entries*>(pvContext)->emplace_back(pszEntry); }

// Entries to write; nullopt stands for an index that the getter leaves out.
using Slots = std::vector<std::optional<std::u16string>>;

LPCWSTR GetSlot(int iEntry, LPVOID pvContext) {
  const auto& slot = (*static_cast<const Slots*>(pvContext))[static_cast<size_t>(iEntry)];
  return slot ? slot->c_str() : nullptr;
}

// A limit on the size of the files that the process writes, for as long as it lives. Writes
// beyond it fail rather than end the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : ignored_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, ignored_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*ignored_)(int);
};

class CellList : public devicetest::AttachedProgramTest {
 protected:
  std::optional<FileSizeLimit> limit_;

  std::optional<Entries> Read(std::u16string_view path = kListPath) {
    Entries entries;
    if (!ReadCellEntries(std::u16string(path).c_str(), Collect, &entries)) return std::nullopt;
    return entries;
  }
  // A folder holding a saved list of two entries; the list's path.
  std::u16string OldList(const std::u16string& folder, const std::u16string& name = u"cells.cfg") {
    fs::create_directories(Host(folder));
    const std::u16string path = folder + u"\\" + name;
    WriteHostFile(path, "1\n2\n");
    return path;
  }
  BOOL Write(const Slots& slots, std::u16string_view path = kListPath) {
    return WriteCellEntries(std::u16string(path).c_str(), static_cast<int>(slots.size()), GetSlot,
                            const_cast<Slots*>(&slots));
  }
};

TEST_F(CellList, EachLineIsAnEntry) {
  struct Case {
    const char* name;
    std::string bytes;
    Entries entries;
  };
  const Case cases[] = {
      {"lines", "100\n99\n", {u"100", u"99"}},
      {"CRLF as LF", "100\r\n99\r\n", {u"100", u"99"}},
      {"blank lines are no entries", "\n100\n\n\r\n\r\r\n99\n\n", {u"100", u"99"}},
      {"the last line without a line end", "100\n99", {u"100", u"99"}},
      {"an empty file", "", {}},
      {"duplicates are kept", "7\n7\n", {u"7", u"7"}},
      {"leading and inner white space is kept", " 12\n1 2\n", {u" 12", u"1 2"}},
      {"35 digits: one entry", std::string(35, '1') + "\n", {std::u16string(35, u'1')}},
      // The line end of 34 digits and CRLF comes in a read of its own, which is blank.
      {"34 digits and CRLF", std::string(34, '1') + "\r\n", {std::u16string(34, u'1')}},
      {"36 digits: two entries", std::string(36, '1') + "\n", {std::u16string(35, u'1'), u"1"}},
      {"40 digits: 35 and 5", std::string(35, '1') + "23456\n", {std::u16string(35, u'1'), u"23456"}},
      {"UTF-8 text", "Дом\n", {u"Дом"}},
      // As desktop editors save a list: the mark is no part of the first entry.
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "12\n13\n",
       {u"12", u"13"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(kListPath, c.bytes);
    EXPECT_EQ(Read(), c.entries);
  }
}

// A list in UTF-16 is not a list that the phone writes: it cannot be read, which is not to say
// that it is missing.
TEST_F(CellList, AListInUtf16CannotBeRead) {
  for (const std::string& bytes : {"\xFF\xFE"
                                   "1\0"
                                   "2\0\n\0"s,
                                   "\xFE\xFF\0"
                                   "1\0"
                                   "2\0\n"s}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    WriteHostFile(kListPath, bytes);
    Entries entries;
    EXPECT_FALSE(ReadCellEntries(kListPath.data(), Collect, &entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(IsCellListThere(kListPath.data()));
  }
}

TEST_F(CellList, AMissingListCannotBeRead) {
  Entries entries;
  EXPECT_FALSE(ReadCellEntries(kListPath.data(), Collect, &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(IsCellListThere(kListPath.data()));
  EXPECT_FALSE(ReadCellEntries(u"", Collect, &entries)) << "the path of a program too long for its buffer";
  EXPECT_FALSE(IsCellListThere(u""));
}

TEST_F(CellList, WrittenEntriesEachEndALine) {
  struct Case {
    const char* name;
    Slots slots;
    std::string bytes;
  };
  const Case cases[] = {
      {"entries", {u"100", u"99"}, "100\r\n99\r\n"},
      {"an index left out", {u"100", std::nullopt, u"98"}, "100\r\n98\r\n"},
      {"no entries", {}, ""},
      {"only indices left out", {std::nullopt}, ""},
      {"UTF-8 text", {u"Дом"}, "Дом\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Write(c.slots));
    EXPECT_EQ(ReadHostFile(kListPath), c.bytes);
    EXPECT_EQ(ReadHostFile(kNewListPath), std::nullopt) << "nothing is left beside the list";
  }
}

TEST_F(CellList, TheFirstSaveAndAReplacement) {
  ASSERT_FALSE(ReadHostFile(kListPath).has_value());
  EXPECT_TRUE(Write({u"1", u"2", u"3"}));
  EXPECT_EQ(ReadHostFile(kListPath), "1\r\n2\r\n3\r\n");
  EXPECT_TRUE(Write({u"4"}));
  EXPECT_EQ(ReadHostFile(kListPath), "4\r\n") << "a shorter list leaves nothing of the longer one";
  EXPECT_EQ(Read(), Entries{u"4"});
  EXPECT_EQ(ReadHostFile(kNewListPath), std::nullopt);
}

// Whatever fails, the old list stays whole and no new list is left beside it.
TEST_F(CellList, AFailedSaveLeavesTheOldList) {
  struct Case {
    const char* name;
    // Lays out the row's folder and answers the list's path.
    std::function<std::u16string()> prepare;
    bool obstacleAtNewName;  // what stands at the new list's name is the row's own
  };
  const Case cases[] = {
      {"the folder does not exist", [] { return std::u16string(u"\\Missing\\cells.cfg"); }, false},
      {"the new list cannot be written",
       [this] {
         const auto path = OldList(u"\\Full");
         limit_.emplace(4096);
         return path;
       },
       false},
      {"the new list cannot be created",
       [this] {
         const auto path = OldList(u"\\Blocked");
         fs::create_directory(Host(NewListOf(path)));
         return path;
       },
       true},
      // Nothing is written through it, and the link stays.
      {"the new list's name is a link out of the image",
       [this] {
         const auto path = OldList(u"\\Linked");
         fs::create_symlink("/dev/null", Host(NewListOf(path)));
         return path;
       },
       true},
      {"a folder stands in the list's place",
       [this] {
         fs::create_directories(Host(u"\\Taken\\cells.cfg"));
         return std::u16string(u"\\Taken\\cells.cfg");
       },
       false},
      // The list's path fits in MAX_PATH, with the new list's ending it does not: no shorter name
      // stands in.
      {"the new list's name is too long",
       [this] {
         const std::u16string ending = NewListOf(u"");
         const auto path = OldList(u"\\" + std::u16string(230, u'f'), std::u16string(28 - ending.size(), u'c'));
         EXPECT_EQ(NewListOf(path).size(), size_t{MAX_PATH});
         return path;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = c.prepare();
    const auto before = fs::is_regular_file(Host(path)) ? ReadHostFile(path) : std::nullopt;
    // Three thousand entries: more than the size limit of its row lets through.
    Slots slots(3000, u"1234567");
    EXPECT_FALSE(Write(slots, path));
    limit_.reset();
    if (before) {
      // Checked first, so that a list replaced by the row's obstacle is not read.
      ASSERT_EQ(fs::symlink_status(Host(path)).type(), fs::file_type::regular) << "the old list was replaced";
      EXPECT_EQ(ReadHostFile(path), before);
    }
    if (!c.obstacleAtNewName) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(Host(NewListOf(path)))));
    }
  }
}

// The list that a save of the numbers writes, a line each.
std::string NumberedList(int first, int count) {
  std::string list;
  for (int i = first; i < first + count; ++i) list += std::to_string(i) + "\r\n";
  return list;
}

// Two processes that save at once: whichever comes last, the list is one of them's whole list,
// never a mixture.
TEST_F(CellList, TwoWritersAtOnceLeaveOneWholeList) {
  constexpr int kEntries = 30'001;
  constexpr int kRounds = 20;
  const std::string first = NumberedList(1'000'000, kEntries);
  const std::string second = NumberedList(2'000'000, kEntries);
  const auto slotsOf = [](int from) {
    Slots slots;
    for (int i = from; i < from + kEntries; ++i) slots.emplace_back(device::ToUtf16(std::to_string(i)));
    return slots;
  };
  const Slots firstSlots = slotsOf(1'000'000);
  const Slots secondSlots = slotsOf(2'000'000);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    for (int round = 0; round < kRounds; ++round) Write(firstSlots);
    ::_exit(0);
  }
  int mixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    Write(secondSlots);
    const auto list = ReadHostFile(kListPath);
    mixed += list != first && list != second;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  const auto list = ReadHostFile(kListPath);
  mixed += list != first && list != second;
  EXPECT_EQ(mixed, 0) << "lists that were neither writer's whole list";
}

constexpr std::u16string_view kCardListPath = u"\\Storage Card\\cells.cfg";
const std::u16string kCardOldListPath = std::u16string(kCardListPath) + u".old";

// The card's file system replaces no file in one step: the old list is set aside at its ".old"
// name, the new one takes the list's name, and the old one goes. What a save cut short left at
// the ".old" name is stale once a list is in place again.
TEST_F(CellList, SavesOnTheCardReplaceTheList) {
  struct Case {
    const char* name;
    std::optional<std::string> list;  // the list before the save, nullopt for none
    std::optional<std::string> old;   // what is set aside before the save
  };
  const Case cases[] = {
      {"the first list", std::nullopt, std::nullopt},
      {"a replacement", "1\n2\n", std::nullopt},
      {"a stale old list beside the list", "1\n2\n", "9\n"},
      {"the old list set aside, the list's name free", std::nullopt, "1\n2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Host(kCardListPath));
    fs::remove(Host(kCardOldListPath));
    if (c.list) WriteHostFile(kCardListPath, *c.list);
    if (c.old) WriteHostFile(kCardOldListPath, *c.old);
    EXPECT_TRUE(Write({u"3", u"4"}, kCardListPath));
    EXPECT_EQ(ReadHostFile(kCardListPath), "3\r\n4\r\n");
    EXPECT_EQ(Read(kCardListPath), (Entries{u"3", u"4"}));
    EXPECT_EQ(ReadHostFile(NewListOf(kCardListPath)), std::nullopt);
    if (c.list) {
      EXPECT_EQ(ReadHostFile(kCardOldListPath), std::nullopt) << "the old list is gone";
    }
  }
}

// A failure at any step on the card leaves the old list byte for byte at its name.
TEST_F(CellList, AFailedSaveOnTheCardLeavesTheOldList) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"the new list cannot be written", [this] { limit_.emplace(4096); }},
      {"a folder stands at the old list's name", [this] { fs::create_directory(Host(kCardOldListPath)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(kCardListPath, "1\n2\n");
    c.prepare();
    EXPECT_FALSE(Write(Slots(3000, u"1234567"), kCardListPath));
    limit_.reset();
    EXPECT_EQ(ReadHostFile(kCardListPath), "1\n2\n");
    EXPECT_FALSE(fs::exists(Host(NewListOf(kCardListPath))));
    fs::remove(Host(kCardOldListPath));
  }
}

// A save that finds the list's name neither free nor holding a list (a link that leads nowhere)
// while a save cut short has set the old list aside fails, and keeps the old list: the only one.
TEST_F(CellList, ASaveThatCannotTakeTheListsNameKeepsTheOldListSetAside) {
  WriteHostFile(kCardOldListPath, "1\n2\n");
  fs::create_symlink("nowhere", Host(kCardListPath));
  EXPECT_FALSE(Write({u"3"}, kCardListPath));
  EXPECT_EQ(ReadHostFile(kCardOldListPath), "1\n2\n");
  EXPECT_FALSE(fs::exists(Host(NewListOf(kCardListPath))));
}

// While the list's name is free, the old list that a save cut short set aside is the list; a
// list at the name is read before it, and with neither the list is missing.
TEST_F(CellList, AnOldListSetAsideIsReadWhileTheListIsMissing) {
  const std::u16string oldPath = std::u16string(kListPath) + u".old";
  WriteHostFile(oldPath, "7\n");
  EXPECT_EQ(Read(), Entries{u"7"});
  WriteHostFile(kListPath, "8\n");
  EXPECT_EQ(Read(), Entries{u"8"});
  fs::remove(Host(kListPath));
  fs::remove(Host(oldPath));
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_FALSE(IsCellListThere(kListPath.data()));
  // An old list that is there but cannot be read is a list that cannot be read, not a missing one.
  fs::create_directory(Host(oldPath));
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_TRUE(IsCellListThere(kListPath.data()));
}

// The object store refuses to replace a list that a program has open: the save fails and leaves
// the list, and sets nothing aside, as a storage card's save would.
TEST_F(CellList, AListHeldOpenOnTheObjectStoreIsNotReplaced) {
  WriteHostFile(kListPath, "1\n");
  CEFILE* held = cecrt::_wfopen(std::u16string(kListPath).c_str(), u"r");
  ASSERT_NE(held, nullptr);
  Slots slots(1, u"2");
  EXPECT_FALSE(Write(slots, kListPath));
  cecrt::fclose(held);
  EXPECT_EQ(ReadHostFile(kListPath), "1\n");
  EXPECT_FALSE(fs::exists(Host(std::u16string(kListPath) + u".old")));
}

TEST_F(CellList, NoPathNoSave) { EXPECT_FALSE(WriteCellEntries(u"", 1, GetSlot, nullptr)); }

}  // namespace
