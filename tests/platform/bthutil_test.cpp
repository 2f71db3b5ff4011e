// bthutil: the Bluetooth utility library's mode calls on the device's radio.
#include <gtest/gtest.h>

#include <windows.h>

#include <bthutil.h>

#include <string>
#include <vector>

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

// The radio's change is a line of its own, before the call's, and a command that changes nothing
// has none.
TEST_F(Bthutil, SetModeSwitchesTheRadio) {
  struct Case {
    DWORD mode;
    bool on;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {BTH_POWER_OFF, false, {"radio on -> off", "bthutil#1 BthSetMode 0"}},
      {BTH_POWER_OFF, false, {"bthutil#1 BthSetMode 0"}},  // off already
      {BTH_CONNECTABLE, true, {"radio off -> on", "bthutil#1 BthSetMode 1"}},
      {BTH_DISCOVERABLE, true, {"bthutil#1 BthSetMode 2"}},  // on already, in another mode that is on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const size_t before = LogCalls().size();
    EXPECT_EQ(BthSetMode(c.mode), static_cast<int>(ERROR_SUCCESS));
    EXPECT_EQ(Image().Read().radioOn, c.on);
    const auto calls = LogCalls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), c.logged);
  }
}

}  // namespace
