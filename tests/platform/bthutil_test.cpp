// bthutil: the Bluetooth utility library's mode calls on the device's radio.
#include <gtest/gtest.h>

#include <windows.h>

#include <bthutil.h>

#include <string>

#include "attached_program_test.h"

namespace {

class Bthutil : public devicetest::AttachedProgramTest {};

TEST_F(Bthutil, GetModeTellsTheRadio) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    Image().Update([&](device::State& s) { s.radioOn = on; });
    DWORD mode = 0xDEAD;
    EXPECT_EQ(BthGetMode(&mode), static_cast<int>(ERROR_SUCCESS));
    EXPECT_EQ(mode, on ? static_cast<DWORD>(BTH_CONNECTABLE) : static_cast<DWORD>(BTH_POWER_OFF));
  }
  EXPECT_NE(BthGetMode(nullptr), static_cast<int>(ERROR_SUCCESS));
  EXPECT_TRUE(Logged({"bthutil#2 BthGetMode -> 1", "bthutil#2 BthGetMode -> 0"}));
}

TEST_F(Bthutil, AFailedReadLeavesTheWordAlone) {
  Image().Update([](device::State& s) { s.stack = device::Stack::BthutilReadFails; });
  DWORD mode = 0xDEAD;
  EXPECT_NE(BthGetMode(&mode), static_cast<int>(ERROR_SUCCESS));
  EXPECT_EQ(mode, 0xDEADu);
  EXPECT_TRUE(Logged({"bthutil#2 BthGetMode -> failed"}));
}

TEST_F(Bthutil, SetModeSwitchesTheRadio) {
  struct Case {
    DWORD mode;
    bool on;
  };
  const Case cases[] = {
      {BTH_POWER_OFF, false}, {BTH_CONNECTABLE, true}, {BTH_POWER_OFF, false}, {BTH_DISCOVERABLE, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(BthSetMode(c.mode), static_cast<int>(ERROR_SUCCESS));
    EXPECT_EQ(Image().Read().radioOn, c.on);
  }
  EXPECT_TRUE(Logged(
      {"bthutil#1 BthSetMode 0", "bthutil#1 BthSetMode 1", "bthutil#1 BthSetMode 0", "bthutil#1 BthSetMode 2"}));
}

}  // namespace
