// coredll: files of the object store and the shell's shortcuts, as the list's save puts a new
// file in place and deletes what it leaves, with the errors that the calls leave; no path leads
// out of the image, a symbolic link inside it included.
#include <gtest/gtest.h>

#include <shellapi.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "attached_program_test.h"
#include "read_back.h"

namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kListPath = u"\\Program Files\\Tamrisk\\cells.cfg";

// Every file below a host folder with its bytes, to see that nothing there changed.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    contents[fs::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? support::ReadHostFile(entry.path()) : "folder";
  }
  return contents;
}

// An image with a host folder beside it that links in the image lead to: \Out is that folder,
// \Program Files\Tamrisk\out.cfg a file in it; \In leads to the program folder, inside.
class Files : public devicetest::AttachedProgramTest {
 protected:
  void SetUp() override {
    AttachedProgramTest::SetUp();
    outside_ = Image().Root().parent_path() / (Image().Root().filename().string() + "-outside");
    fs::create_directories(outside_);
    std::ofstream(outside_ / "file") << "outside\n";
    fs::create_symlink(outside_, Host(u"\\Out"));
    fs::create_symlink(outside_ / "file", Host(u"\\Program Files\\Tamrisk\\out.cfg"));
    fs::create_symlink("Program Files/Tamrisk", Host(u"\\In"));
    WriteHostFile(kListPath, "1\n");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(outside_, ignored);
    AttachedProgramTest::TearDown();
  }
  const fs::path& Outside() const { return outside_; }

 private:
  fs::path outside_;
};

TEST_F(Files, NoCallReachesOutOfTheImageThroughALink) {
  WCHAR target[] = u"\"\\Program Files\\Tamrisk\\Tamrisk.exe\"";
  struct Case {
    const char* name;
    std::function<BOOL()> call;
    DWORD error = ERROR_ACCESS_DENIED;
  };
  const Case cases[] = {
      {"deleting a file beyond a folder link", [] { return DeleteFileW(u"\\Out\\file"); }},
      {"moving a file from beyond a folder link",
       [] { return MoveFileW(u"\\Out\\file", u"\\Program Files\\Tamrisk\\moved"); }},
      {"moving a file beyond a folder link", [] { return MoveFileW(kListPath.data(), u"\\Out\\moved"); }},
      {"replacing a file beyond a folder link", [] { return DeleteAndRenameFile(u"\\Out\\file", kListPath.data()); }},
      {"replacing with a file from beyond a folder link",
       [] { return DeleteAndRenameFile(kListPath.data(), u"\\Out\\file"); }},
      // The link itself would be replaced, not what it leads to; but it is no file of the store.
      {"replacing a link that leads out",
       [] { return DeleteAndRenameFile(u"\\Program Files\\Tamrisk\\out.cfg", kListPath.data()); }},
      {"a shortcut beyond a folder link",
       [&] { return static_cast<BOOL>(SHCreateShortcut(const_cast<LPWSTR>(u"\\Out\\Tamrisk.lnk"), target)); }},
      // A shortcut is made only where none stands, and the link stands there.
      {"a shortcut through a link to a file outside",
       [&] {
         return static_cast<BOOL>(SHCreateShortcut(const_cast<LPWSTR>(u"\\Program Files\\Tamrisk\\out.cfg"), target));
       },
       ERROR_ALREADY_EXISTS},
  };
  const auto before = Contents(Outside());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(Contents(Outside()), before);
    EXPECT_EQ(ReadHostFile(kListPath), "1\n");
    EXPECT_TRUE(fs::is_symlink(Host(u"\\Program Files\\Tamrisk\\out.cfg")));
  }
}

// The Startup folder made where the shell is asked to make it: never beyond a link that leads out,
// where the folder cannot be had and the shell says so.
TEST_F(Files, TheStartupFolderIsNeverMadeOutside) {
  fs::remove_all(Host(u"\\Windows"));
  fs::create_symlink(Outside(), Host(u"\\Windows"));
  WCHAR path[MAX_PATH] = u"as it was";
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_STARTUP, TRUE));
  EXPECT_EQ(std::u16string_view(path), u"as it was");
  EXPECT_FALSE(fs::exists(Outside() / "StartUp"));

  fs::remove(Host(u"\\Windows"));
  EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_STARTUP, TRUE));
  EXPECT_TRUE(fs::is_directory(Host(u"\\Windows\\StartUp"))) << "made inside the image";
}

// The folder is answered where it is, or where it is made as asked; a folder that is not there
// and is not to be made is no answer, and the caller's buffer stays as it was. So is a place that
// holds a file, where no folder can be made.
TEST_F(Files, TheStartupFolderIsAnsweredOnlyWhereItIs) {
  fs::remove_all(Host(u"\\Windows\\StartUp"));
  struct Case {
    const char* name;
    BOOL create;
    BOOL found;
  };
  const Case cases[] = {
      {"missing, not to be made", FALSE, FALSE},
      {"missing, to be made", TRUE, TRUE},
      {"there", FALSE, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR path[MAX_PATH] = u"as it was";
    EXPECT_EQ(SHGetSpecialFolderPath(nullptr, path, CSIDL_STARTUP, c.create), c.found);
    EXPECT_EQ(std::u16string_view(path), c.found ? u"\\Windows\\StartUp" : u"as it was");
    EXPECT_EQ(fs::is_directory(Host(u"\\Windows\\StartUp")), c.found);
  }
  EXPECT_TRUE(Logged({"SHGetSpecialFolderPath 7 0 -> failed", "SHGetSpecialFolderPath 7 1 -> \"\\Windows\\StartUp\"",
                      "SHGetSpecialFolderPath 7 0 -> \"\\Windows\\StartUp\""}));

  fs::remove(Host(u"\\Windows\\StartUp"));
  WriteHostFile(u"\\Windows\\StartUp", "a file\n");
  WCHAR path[MAX_PATH] = u"as it was";
  for (const BOOL create : {FALSE, TRUE}) {
    SCOPED_TRACE(create);
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_STARTUP, create));
    EXPECT_EQ(std::u16string_view(path), u"as it was");
  }
}

// What the store lists at a name: a name that is there answers its attributes even when its
// content cannot be had, or it leads out of the image; nothing there answers
// INVALID_FILE_ATTRIBUTES. Every folder of the storage card is marked temporary, as a mounted file
// system's folders are. A separator at a name's end makes it a folder's name, which no file has.
TEST_F(Files, AttributesTellWhatIsThere) {
  WriteHostFile(u"\\Program Files\\Tamrisk\\read-only.cfg", "1\n");
  fs::permissions(Host(u"\\Program Files\\Tamrisk\\read-only.cfg"), fs::perms::owner_read);
  WriteHostFile(u"\\Program Files\\Tamrisk\\closed.cfg", "1\n");
  fs::permissions(Host(u"\\Program Files\\Tamrisk\\closed.cfg"), fs::perms::none);
  fs::create_directories(Host(u"\\Storage Card\\Program Files"));
  WriteHostFile(u"\\Storage Card\\Program Files\\cells.cfg", "1\n");
  constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
  constexpr DWORD kCardFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  struct Case {
    const char* name;
    const WCHAR* path;
    DWORD attributes;
    DWORD error;  // the last error when nothing is there
  };
  const Case cases[] = {
      {"a file", kListPath.data(), FILE_ATTRIBUTE_ARCHIVE, 0},
      {"a file its owner may not write", u"\\Program Files\\Tamrisk\\read-only.cfg",
       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0},
      {"a file its owner may not even read", u"\\Program Files\\Tamrisk\\closed.cfg",
       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0},
      {"a file in another case", u"\\PROGRAM FILES\\TAMRISK\\CELLS.CFG", FILE_ATTRIBUTE_ARCHIVE, 0},
      {"a file named with a separator at its end", u"\\Program Files\\Tamrisk\\cells.cfg\\", INVALID_FILE_ATTRIBUTES,
       ERROR_PATH_NOT_FOUND},
      {"a folder", u"\\Program Files", kFolder, 0},
      {"a folder named with a separator at its end", u"\\Program Files\\", kFolder, 0},
      {"the root", u"\\", kFolder, 0},
      {"the storage card", u"\\Storage Card", kCardFolder, 0},
      {"a folder on the card", u"\\Storage Card\\Program Files", kCardFolder, 0},
      {"a file on the card", u"\\Storage Card\\Program Files\\cells.cfg", FILE_ATTRIBUTE_ARCHIVE, 0},
      {"a link to a folder inside", u"\\In", kFolder, 0},
      {"a file through a link inside", u"\\In\\cells.cfg", FILE_ATTRIBUTE_ARCHIVE, 0},
      {"a link to a file outside", u"\\Program Files\\Tamrisk\\out.cfg", FILE_ATTRIBUTE_NORMAL, 0},
      {"a link to a folder outside", u"\\Out", FILE_ATTRIBUTE_NORMAL, 0},
      {"beyond a link that leads out", u"\\Out\\file", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"a missing file", u"\\Program Files\\Tamrisk\\missing.cfg", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {"a file in a missing folder", u"\\Missing\\cells.cfg", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {"a missing name with a separator at its end", u"\\Missing\\", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {"in a missing folder, with a separator at its end", u"\\Missing\\Inner\\", INVALID_FILE_ATTRIBUTES,
       ERROR_PATH_NOT_FOUND},
      {"a path that leaves the image", u"\\..\\cells.cfg", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {"no path", nullptr, INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(c.path), c.attributes);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(Logged({"GetFileAttributesW \"\\Program Files\\Tamrisk\\cells.cfg\" -> 0x20",
                      "GetFileAttributesW \"\\Storage Card\" -> 0x110",
                      "GetFileAttributesW \"\\Program Files\\Tamrisk\\missing.cfg\" -> failed"}));
}

// The phone documents no code for these calls' failures: a device set so answers one other code
// for every one of them, and still the codes that a call documents (an event that exists).
TEST_F(Files, FailuresWithoutADocumentedCodeCanAnswerAnother) {
  WriteHostFile(u"\\Storage Card\\cells.cfg", "old\n");
  WriteHostFile(u"\\Storage Card\\cells.cfg.new", "new\n");
  struct Case {
    const char* name;
    std::function<bool()> fails;
    DWORD usual;
  };
  const Case cases[] = {
      {"opening a missing file", [] { return !cecrt::_wfopen(u"\\Missing.cfg", u"r"); }, ERROR_FILE_NOT_FOUND},
      {"deleting a missing file", [] { return !DeleteFileW(u"\\Missing.cfg"); }, ERROR_FILE_NOT_FOUND},
      {"moving onto a taken name",
       [] { return !MoveFileW(u"\\Storage Card\\cells.cfg.new", u"\\Storage Card\\cells.cfg"); }, ERROR_ALREADY_EXISTS},
      {"replacing on the card",
       [] { return !DeleteAndRenameFile(u"\\Storage Card\\cells.cfg", u"\\Storage Card\\cells.cfg.new"); },
       ERROR_NOT_SUPPORTED},
      {"the attributes of a missing file",
       [] { return GetFileAttributesW(u"\\Missing.cfg") == INVALID_FILE_ATTRIBUTES; }, ERROR_FILE_NOT_FOUND},
  };
  for (const device::ErrorCodes codes : {device::ErrorCodes::Usual, device::ErrorCodes::Other}) {
    SCOPED_TRACE(std::string(device::ErrorCodesName(codes)));
    Image().Update([&](device::State& s) { s.errors = codes; });
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SetLastError(0);
      EXPECT_TRUE(c.fails());
      EXPECT_EQ(GetLastError(), codes == device::ErrorCodes::Usual ? c.usual : static_cast<DWORD>(ERROR_GEN_FAILURE));
    }
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, u"FilesTestEvent");
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, u"FilesTestEvent");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(second);
    CloseHandle(first);
  }
  EXPECT_EQ(ReadHostFile(u"\\Storage Card\\cells.cfg"), "old\n");
}

// Links that stay inside the image are followed; a link is deleted itself, never what it names.
TEST_F(Files, LinksInsideTheImageAreFollowed) {
  EXPECT_TRUE(MoveFileW(u"\\In\\cells.cfg", u"\\In\\moved.cfg"));
  EXPECT_EQ(ReadHostFile(u"\\Program Files\\Tamrisk\\moved.cfg"), "1\n");
  WriteHostFile(u"\\Program Files\\Tamrisk\\new.cfg", "2\n");
  EXPECT_TRUE(DeleteAndRenameFile(u"\\In\\moved.cfg", u"\\In\\new.cfg"));
  EXPECT_EQ(ReadHostFile(u"\\Program Files\\Tamrisk\\moved.cfg"), "2\n");
  WCHAR target[] = u"\"\\Program Files\\Tamrisk\\Tamrisk.exe\"";
  EXPECT_TRUE(SHCreateShortcut(const_cast<LPWSTR>(u"\\In\\Tamrisk.lnk"), target));
  EXPECT_TRUE(DeleteFileW(u"\\In\\Tamrisk.lnk"));
  EXPECT_FALSE(fs::exists(Host(u"\\Program Files\\Tamrisk\\Tamrisk.lnk")));

  EXPECT_TRUE(DeleteFileW(u"\\Program Files\\Tamrisk\\out.cfg"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host(u"\\Program Files\\Tamrisk\\out.cfg"))));
  EXPECT_TRUE(fs::exists(Outside() / "file"));
}

TEST_F(Files, DeleteTellsAMissingFileFromAMissingFolder) {
  WriteHostFile(u"\\Program Files\\Tamrisk\\cells.cfg", "1\n");
  struct Case {
    const char* name;
    const WCHAR* path;
    BOOL done;
    DWORD error;
  };
  const Case cases[] = {
      {"a file", u"\\Program Files\\Tamrisk\\cells.cfg", TRUE, 0},
      {"the same file again", u"\\Program Files\\Tamrisk\\cells.cfg", FALSE, ERROR_FILE_NOT_FOUND},
      {"a file in a missing folder", u"\\Program Files\\Missing\\cells.cfg", FALSE, ERROR_PATH_NOT_FOUND},
      {"a path that leaves the image", u"\\..\\cells.cfg", FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(DeleteFileW(c.path), c.done);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(Files, MoveRefusesATakenName) {
  WriteHostFile(u"\\Program Files\\Tamrisk\\cells.cfg", "old\n");
  WriteHostFile(u"\\Program Files\\Tamrisk\\cells.cfg.new", "new\n");
  SetLastError(0);
  EXPECT_FALSE(MoveFileW(u"\\Program Files\\Tamrisk\\cells.cfg.new", u"\\Program Files\\Tamrisk\\cells.cfg"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadHostFile(u"\\Program Files\\Tamrisk\\cells.cfg"), "old\n");

  EXPECT_TRUE(DeleteFileW(u"\\Program Files\\Tamrisk\\cells.cfg"));
  EXPECT_TRUE(MoveFileW(u"\\Program Files\\Tamrisk\\cells.cfg.new", u"\\Program Files\\Tamrisk\\cells.cfg"));
  EXPECT_EQ(ReadHostFile(u"\\Program Files\\Tamrisk\\cells.cfg"), "new\n");
}

// A folder is no file to delete or to replace, and a file that is not there is none to rename.
TEST_F(Files, FoldersAndMissingFilesAreNoFilesToRename) {
  fs::create_directories(Host(u"\\Program Files\\Tamrisk\\folder"));
  struct Case {
    const char* name;
    std::function<BOOL()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"deleting a folder", [] { return DeleteFileW(u"\\Program Files\\Tamrisk\\folder"); }, ERROR_ACCESS_DENIED},
      {"moving a missing file",
       [] { return MoveFileW(u"\\Program Files\\Tamrisk\\missing", u"\\Program Files\\Tamrisk\\new"); },
       ERROR_FILE_NOT_FOUND},
      {"replacing a missing file",
       [] { return DeleteAndRenameFile(u"\\Program Files\\Tamrisk\\missing", kListPath.data()); },
       ERROR_FILE_NOT_FOUND},
      {"replacing a folder", [] { return DeleteAndRenameFile(u"\\Program Files\\Tamrisk\\folder", kListPath.data()); },
       ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(ReadHostFile(kListPath), "1\n");
}

// Only the object store replaces a file in one step: with either file on the storage card the
// call fails, both files stay as they were, and the log says why. The card's files still move and
// go as any other.
TEST_F(Files, TheCardReplacesNoFileInOneStep) {
  const std::u16string card = u"\\Storage Card\\cells.cfg";
  const std::u16string cardNew = u"\\Storage Card\\cells.cfg.new";
  struct Case {
    const char* name;
    std::u16string destination;
    std::u16string source;
  };
  const Case cases[] = {
      {"both on the card", card, cardNew},
      {"the destination on the card", card, std::u16string(kListPath)},
      {"the source on the card", std::u16string(kListPath), cardNew},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(card, "old\n");
    WriteHostFile(cardNew, "new\n");
    WriteHostFile(kListPath, "1\n");
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeleteAndRenameFile(c.destination.c_str(), c.source.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(ReadHostFile(card), "old\n");
    EXPECT_EQ(ReadHostFile(cardNew), "new\n");
    EXPECT_EQ(ReadHostFile(kListPath), "1\n");
  }
  EXPECT_TRUE(
      Logged({"DeleteAndRenameFile \"\\Storage Card\\cells.cfg\" \"\\Storage Card\\cells.cfg.new\" -> failed "
              "(the storage card replaces no file in one step)"}));
  EXPECT_TRUE(DeleteFileW(card.c_str()));
  EXPECT_TRUE(MoveFileW(cardNew.c_str(), card.c_str()));
  EXPECT_EQ(ReadHostFile(card), "new\n");
}

// The program's own open files: a file is neither deleted nor replaced while a stream has it
// open, for reading or for writing, and is once the stream is closed. The file that replaces
// another may be open; another file's being open stands in nobody's way.
TEST_F(Files, AnOpenFileIsNeitherDeletedNorReplaced) {
  constexpr const WCHAR* kList = u"\\Program Files\\Tamrisk\\cells.cfg";
  constexpr const WCHAR* kNewList = u"\\Program Files\\Tamrisk\\cells.cfg.new";
  constexpr const WCHAR* kOther = u"\\Program Files\\Tamrisk\\other.cfg";
  struct Case {
    const char* name;
    const WCHAR* open;  // the file a stream holds open
    const WCHAR* mode;
    bool deleted;   // DeleteFileW of the list
    bool replaced;  // DeleteAndRenameFile of the new list onto the list
  };
  const Case cases[] = {
      {"the list open for reading", kList, u"r", false, false},
      {"the list open for writing", kList, u"a", false, false},
      {"the new list open", kNewList, u"r", true, true},
      {"another file open", kOther, u"r", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool replace : {false, true}) {
      WriteHostFile(kList, "1\n");
      WriteHostFile(kNewList, "2\n");
      WriteHostFile(kOther, "3\n");
      CEFILE* stream = cecrt::_wfopen(c.open, c.mode);
      ASSERT_NE(stream, nullptr);
      SetLastError(0);
      const bool expected = replace ? c.replaced : c.deleted;
      const BOOL done = replace ? DeleteAndRenameFile(kList, kNewList) : DeleteFileW(kList);
      EXPECT_EQ(done, expected ? TRUE : FALSE) << (replace ? "replaced" : "deleted");
      if (!expected) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(ReadHostFile(kList), "1\n") << "left as it was";
      }
      EXPECT_EQ(cecrt::fclose(stream), 0);
      if (!expected) {
        EXPECT_TRUE(replace ? DeleteAndRenameFile(kList, kNewList) : DeleteFileW(kList)) << "closed";
      }
    }
  }
}

// MoveFileW renames a folder with what it holds, and refuses a file that a stream holds open, a
// missing folder on either side, and names whose separator at the end does not fit what they
// name; each with its error, leaving everything as it was.
TEST_F(Files, MoveRenamesFoldersAndRefusesWhatCannotMove) {
  constexpr const WCHAR* kFolder = u"\\Program Files\\Tamrisk\\folder";
  fs::create_directories(Host(kFolder));
  WriteHostFile(u"\\Program Files\\Tamrisk\\folder\\inner.txt", "inner\n");
  struct Case {
    const char* name;
    const WCHAR* from;
    const WCHAR* to;
    DWORD error;  // ERROR_SUCCESS for a move that is done
  };
  const Case cases[] = {
      {"a folder", kFolder, u"\\Program Files\\Tamrisk\\moved", ERROR_SUCCESS},
      {"a folder named with a separator at its end", u"\\Program Files\\Tamrisk\\folder\\",
       u"\\Program Files\\Tamrisk\\moved\\", ERROR_SUCCESS},
      {"onto a folder", kListPath.data(), kFolder, ERROR_ALREADY_EXISTS},
      {"from a missing folder", u"\\Program Files\\Missing\\cells.cfg", u"\\Program Files\\Tamrisk\\new",
       ERROR_PATH_NOT_FOUND},
      {"into a missing folder", kListPath.data(), u"\\Program Files\\Missing\\cells.cfg", ERROR_PATH_NOT_FOUND},
      {"a file named as a folder", u"\\Program Files\\Tamrisk\\cells.cfg\\", u"\\Program Files\\Tamrisk\\new",
       ERROR_INVALID_NAME},
      {"a file to a folder's name", kListPath.data(), u"\\Program Files\\Tamrisk\\new\\", ERROR_DIRECTORY},
      {"a folder onto the storage card", kFolder, u"\\Storage Card\\folder", ERROR_NOT_SAME_DEVICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(MoveFileW(c.from, c.to), c.error == ERROR_SUCCESS ? TRUE : FALSE);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(ReadHostFile(u"\\Program Files\\Tamrisk\\moved\\inner.txt"), "inner\n");
      ASSERT_TRUE(MoveFileW(u"\\Program Files\\Tamrisk\\moved", kFolder));
    }
    EXPECT_EQ(ReadHostFile(kListPath), "1\n");
    EXPECT_EQ(ReadHostFile(u"\\Program Files\\Tamrisk\\folder\\inner.txt"), "inner\n");
  }

  CEFILE* stream = cecrt::_wfopen(kListPath.data(), u"r");
  ASSERT_NE(stream, nullptr);
  SetLastError(0);
  EXPECT_FALSE(MoveFileW(kListPath.data(), u"\\Program Files\\Tamrisk\\new"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(Logged({"MoveFileW \"\\Program Files\\Tamrisk\\cells.cfg\" \"\\Program Files\\Tamrisk\\new\" -> failed "
                      "(the file is open)"}));
  EXPECT_EQ(cecrt::fclose(stream), 0);
  EXPECT_TRUE(MoveFileW(kListPath.data(), u"\\Program Files\\Tamrisk\\new")) << "closed";
}

// A file named with a separator at its end is named as a folder: it is neither deleted nor
// opened so, and a folder is no file to delete either way.
TEST_F(Files, ASeparatorAtTheEndNamesNoFile) {
  fs::create_directories(Host(u"\\Program Files\\Tamrisk\\folder"));
  struct Case {
    const WCHAR* path;
    DWORD error;
  };
  const Case cases[] = {
      {u"\\Program Files\\Tamrisk\\cells.cfg\\", ERROR_INVALID_NAME},
      {u"\\Program Files\\Tamrisk\\folder\\", ERROR_ACCESS_DENIED},
      {u"\\Program Files\\Tamrisk\\folder", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(device::Quote(std::u16string_view(c.path)));
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(c.path));
    EXPECT_EQ(GetLastError(), c.error);
  }
  for (const WCHAR* mode : {u"r", u"w", u"a+"}) {
    SCOPED_TRACE(device::Quote(std::u16string_view(mode)));
    EXPECT_EQ(cecrt::_wfopen(u"\\Program Files\\Tamrisk\\cells.cfg\\", mode), nullptr);
  }
  EXPECT_EQ(ReadHostFile(kListPath), "1\n") << "no open truncated it";
}

// Names are compared without regard to case, in Latin and Cyrillic letters alike: a name finds
// the file whatever its case, a file is made under a new name only where no name differs from
// it in case alone, and a rename to the same name in another case spells it anew.
TEST_F(Files, NamesFindTheirFileWhateverTheCase) {
  WriteHostFile(u"\\Program Files\\Tamrisk\\Дом.cfg", "home\n");
  struct Case {
    const WCHAR* path;
    const char* holds;
  };
  const Case cases[] = {
      {u"\\Program Files\\Tamrisk\\CELLS.CFG", "1\n"},
      {u"\\PROGRAM FILES\\tamrisk\\Cells.Cfg", "1\n"},
      {u"\\Program Files\\Tamrisk\\ДОМ.CFG", "home\n"},
      {u"\\program files\\tamrisk\\дом.cfg", "home\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(device::Quote(std::u16string_view(c.path)));
    CEFILE* stream = cecrt::_wfopen(c.path, u"r");
    ASSERT_NE(stream, nullptr);
    WCHAR line[16];
    ASSERT_NE(cecrt::fgetws(line, 16, stream), nullptr);
    EXPECT_EQ(device::ToUtf8(line), c.holds);
    EXPECT_EQ(cecrt::fclose(stream), 0);
  }

  CEFILE* stream = cecrt::_wfopen(u"\\Program Files\\TAMRISK\\CELLS.CFG", u"w");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(cecrt::fputws(u"2\n", stream), 0);
  EXPECT_EQ(cecrt::fclose(stream), 0);
  EXPECT_EQ(ReadHostFile(kListPath), "2\r\n") << "the file that was there is written";
  EXPECT_FALSE(fs::exists(Host(u"\\Program Files\\Tamrisk\\CELLS.CFG"))) << "no second file";

  WriteHostFile(u"\\Program Files\\Tamrisk\\other.cfg", "3\n");
  SetLastError(0);
  EXPECT_FALSE(MoveFileW(u"\\Program Files\\Tamrisk\\other.cfg", u"\\Program Files\\Tamrisk\\Cells.CFG"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the name is taken in another case";
  EXPECT_TRUE(MoveFileW(u"\\Program Files\\Tamrisk\\cells.cfg", u"\\Program Files\\Tamrisk\\Cells.CFG"));
  EXPECT_EQ(ReadHostFile(u"\\Program Files\\Tamrisk\\Cells.CFG"), "2\r\n");
  EXPECT_FALSE(fs::exists(Host(kListPath))) << "spelled anew, not copied";
  EXPECT_TRUE(DeleteFileW(u"\\program files\\tamrisk\\CELLS.cfg"));
  EXPECT_FALSE(fs::exists(Host(u"\\Program Files\\Tamrisk\\Cells.CFG")));
  // The platform's own folder stays out of reach in any case of its name.
  EXPECT_EQ(cecrt::_wfopen(u"\\.DEVICE\\state", u"r"), nullptr);
}

}  // namespace
