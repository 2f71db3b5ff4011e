// coredll: GetModuleFileNameW, the program's own device path, whole or cut to the buffer.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attached_program_test.h"

namespace {

// Checks what GetModuleFileNameW returns, writes and leaves as the last error when the program's
// path is shorter than the buffer, exactly as long or longer, and that a foreign module handle or
// a size of zero gets the answer 0.
class ModuleFileName : public devicetest::AttachedProgramTest {};

TEST_F(ModuleFileName, APathThatFitsOrIsCut) {
  struct Case {
    const char* name;
    size_t pathLength;
    DWORD size;
    DWORD answer;
  };
  const Case cases[] = {
      {"the longest path a MAX_PATH buffer holds", 259, MAX_PATH, 259},
      {"one character more", 260, MAX_PATH, MAX_PATH},
      {"far more", 400, MAX_PATH, MAX_PATH},
      {"room for the terminator exactly", 40, 41, 40},
      {"no room for the terminator", 40, 40, 40},  // the answer equals nSize: cut
      {"a buffer of one", 40, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = devicetest::PathOfLength(c.pathLength, u"Tamrisk.exe");
    AttachAs(path);
    // One character more than the call is told of, all filled with '#', so a write past nSize
    // shows up in the last element.
    std::vector<WCHAR> buffer(c.size + 1, u'#');
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.answer);
    // A path that fits is terminated; one that does not is cut to the buffer, unterminated.
    const bool fits = path.size() < c.size;
    // For a path of 40, size 41 keeps 40 characters and a terminator at index 40; size 40 keeps
    // the same 40 with no terminator to check.
    const size_t kept = fits ? path.size() : c.size;
    EXPECT_EQ(std::u16string_view(buffer.data(), kept), std::u16string_view(path).substr(0, kept));
    if (fits) {
      EXPECT_EQ(buffer[kept], 0);
    }
    EXPECT_EQ(buffer[c.size], u'#') << "nothing is written beyond nSize";
    // Holds only where characters of the path are lost, as with 400 cut to 260 or 40 cut to 1.
    if (kept < path.size()) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
  }
}

TEST_F(ModuleFileName, OnlyTheProgramsOwnModule) {
  WCHAR buffer[MAX_PATH] = u"x";
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, MAX_PATH), devicetest::kSwitcherPath.size());
  EXPECT_EQ(std::u16string_view(buffer), devicetest::kSwitcherPath);
  // The address of a local array stands in for a handle that is not null and names no module.
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(buffer), buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 0), 0u);
}

}  // namespace
