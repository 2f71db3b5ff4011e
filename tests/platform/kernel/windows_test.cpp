// Registered messages and top-level windows: numbers that every program shares, windows that
// every program finds, and the room the device has for each.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "kernel_fixture.h"

namespace {

using KernelWindows = kerneltest::ProgramsTest;

std::u16string Numbered(std::u16string_view prefix, int i) {
  return std::u16string(prefix) + device::ToUtf16(std::to_string(i));
}

// The device registers 64 names: a 65th is RegisterWindowMessageW's documented failure, while a
// name registered before keeps its number.
TEST_F(KernelWindows, OneMessageMoreThanTheDeviceRegistersIsRefused) {
  std::vector<UINT> numbers;
  for (int i = 0; i < 64; ++i) {
    numbers.push_back(RegisterWindowMessageW(Numbered(u"M", i).c_str()));
    ASSERT_EQ(numbers.back(), 0xC000u + static_cast<UINT>(i));
  }
  SetLastError(0);
  EXPECT_EQ(RegisterWindowMessageW(u"M64"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(RegisterWindowMessageW(u"M7"), numbers[7]);
}

// The device keeps 32 top-level windows: with them all taken, the stack's tray cannot make its
// window and ends with status 1 rather than serving none; a window gone makes room.
TEST_F(KernelWindows, OneWindowMoreThanTheDeviceKeepsIsRefused) {
  std::filesystem::copy_file(TAMRISK_TRAY_PROGRAM, Host(u"\\Windows\\WidcommTray.exe"));
  std::vector<uint32_t> windows;
  for (int i = 0; i < 32; ++i) {
    windows.push_back(Image().KernelOf()->AddWindow(u"Filler", Numbered(u"W", i), false));
    ASSERT_NE(windows.back(), 0u) << i;
  }
  EXPECT_EQ(Image().KernelOf()->AddWindow(u"Filler", u"W32", false), 0u);
  EXPECT_EQ(Console().Windows().size(), 32u);
  const auto tray = support::RunProcess(Host(u"\\Windows\\WidcommTray.exe"), {});
  EXPECT_EQ(tray.status, 1);
  EXPECT_EQ(tray.err, "platform: the device has no room for another top-level window: the window \"WCE_BTTRAY\" is not made\n");
  Image().KernelOf()->RemoveWindow(windows.back());
  EXPECT_NE(Image().KernelOf()->AddWindow(u"Filler", u"W32", false), 0u);
}

}  // namespace
