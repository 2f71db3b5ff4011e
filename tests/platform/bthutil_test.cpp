// bthutil: the Bluetooth utility library's mode calls on the device's radio.
#include <gtest/gtest.h>

#include <windows.h>

#include <bthutil.h>

#include <string>
#include <vector>

#include "attached_program_test.h"

namespace {

using device::RadioMode;

class Bthutil : public devicetest::AttachedProgramTest {
 protected:
  // The log's lines since the count given.
  std::vector<std::string> CallsSince(size_t before) const {
    const auto calls = LogCalls();
    return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
  }
};

TEST_F(Bthutil, GetModeTellsEachMode) {
  struct Case {
    RadioMode mode;
    DWORD number;
  };
  for (const Case& c : {Case{RadioMode::Connectable, BTH_CONNECTABLE}, Case{RadioMode::Off, BTH_POWER_OFF},
                        Case{RadioMode::Discoverable, BTH_DISCOVERABLE}}) {
    SCOPED_TRACE(c.number);
    Image().Update([&](device::State& s) { s.radio = c.mode; });
    DWORD mode = 0xDEAD;
    EXPECT_EQ(BthGetMode(&mode), static_cast<int>(ERROR_SUCCESS));
    EXPECT_EQ(mode, c.number);
  }
  EXPECT_NE(BthGetMode(nullptr), static_cast<int>(ERROR_SUCCESS));
  EXPECT_TRUE(Logged({"bthutil#2 BthGetMode -> 1", "bthutil#2 BthGetMode -> 0", "bthutil#2 BthGetMode -> 2"}));
}

TEST_F(Bthutil, AFailedReadLeavesTheWordAlone) {
  Image().Update([](device::State& s) { s.stack = device::Stack::BthutilReadFails; });
  DWORD mode = 0xDEAD;
  EXPECT_NE(BthGetMode(&mode), static_cast<int>(ERROR_SUCCESS));
  EXPECT_EQ(mode, 0xDEADu);
  EXPECT_TRUE(Logged({"bthutil#2 BthGetMode -> failed"}));
}

// The radio's change is a line of its own, before the call's, naming both modes; a command that
// changes nothing has none. Each row starts from the radio as the one before left it.
TEST_F(Bthutil, SetModeSwitchesTheRadio) {
  struct Case {
    DWORD mode;
    RadioMode after;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {BTH_POWER_OFF, RadioMode::Off, {"radio on -> off", "bthutil#1 BthSetMode 0"}},
      {BTH_POWER_OFF, RadioMode::Off, {"bthutil#1 BthSetMode 0"}},  // off already
      {BTH_DISCOVERABLE, RadioMode::Discoverable, {"radio off -> discoverable", "bthutil#1 BthSetMode 2"}},
      {BTH_CONNECTABLE, RadioMode::Connectable, {"radio discoverable -> on", "bthutil#1 BthSetMode 1"}},
      {3, RadioMode::Connectable, {"bthutil#1 BthSetMode 3 -> 87"}},  // no mode of the library's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const size_t before = LogCalls().size();
    EXPECT_EQ(BthSetMode(c.mode),
              c.mode <= BTH_DISCOVERABLE ? static_cast<int>(ERROR_SUCCESS) : static_cast<int>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Image().Read().radio, c.after);
    EXPECT_EQ(CallsSince(before), c.logged);
  }
}

// A controller whose command times out answers the documented ERROR_TIMEOUT and leaves the radio.
TEST_F(Bthutil, ASettingThatTimesOutLeavesTheRadio) {
  Image().Update([](device::State& s) { s.stack = device::Stack::BthutilSetTimesOut; });
  for (const DWORD mode : {DWORD{BTH_POWER_OFF}, DWORD{BTH_DISCOVERABLE}}) {
    SCOPED_TRACE(mode);
    const size_t before = LogCalls().size();
    EXPECT_EQ(BthSetMode(mode), static_cast<int>(ERROR_TIMEOUT));
    EXPECT_EQ(Image().Read().radio, RadioMode::Connectable);
    EXPECT_EQ(CallsSince(before),
              std::vector<std::string>{"bthutil#1 BthSetMode " + std::to_string(mode) + " -> 1460"});
  }
  DWORD mode = 0xDEAD;
  EXPECT_EQ(BthGetMode(&mode), static_cast<int>(ERROR_SUCCESS)) << "its reading works";
  EXPECT_EQ(mode, static_cast<DWORD>(BTH_CONNECTABLE));
}

}  // namespace
