// coredll: files of the object store, as the list's save puts a new file in place and deletes
// what it leaves, with the errors that the calls leave.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "device_fixture.h"

namespace {

class Files : public devicetest::DeviceTest {};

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

}  // namespace
