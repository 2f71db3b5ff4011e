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

}  // namespace
