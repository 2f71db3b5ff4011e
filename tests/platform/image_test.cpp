// The device image: where device paths land on the host, and the state it keeps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "device_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

class ImagePaths : public devicetest::DeviceTest {};

TEST_F(ImagePaths, NothingOutsideTheObjectStoreIsReached) {
  const std::u16string_view cases[] = {
      u"",
      u"cells.cfg",         // relative
      u"Program Files\\x",  // relative, however deep
      u"C:\\x",             // a drive letter
      u"/etc/passwd",       // a host path
      u"\\..\\x",
      u"\\a\\..\\..\\x",    // climbs out after going in
      u"\\.device\\state",  // the platform's own folder
      u"\\.device",
      u"\\a\\..\\.device\\log",  // the platform's folder, reached by a detour
      u"\\a:b",                  // ':' would name a stream or a drive
      u"\\a/..\\..\\etc",        // '/' is a host separator
      u"\\a\0b"sv,               // NUL would cut the host name short
  };
  for (const auto path : cases) {
    SCOPED_TRACE(device::Quote(path));
    EXPECT_EQ(Image().HostPath(path), std::nullopt);
  }
}

TEST_F(ImagePaths, DevicePathsLandInTheImage) {
  struct Case {
    std::u16string_view device;
    fs::path host;  // relative to the image's root
  };
  const Case cases[] = {
      {u"\\Program Files\\Tamrisk\\cells.cfg", fs::path("Program Files") / "Tamrisk" / "cells.cfg"},
      {u"\\a\\..\\b", "b"},
      {u"\\a\\.\\b\\", fs::path("a") / "b"},
      {u"\\a\\\\b", fs::path("a") / "b"},  // an empty component is no component
      {u"\\Сота.txt", "Сота.txt"},         // names reach the host in UTF-8
      {u"\\..device", "..device"},         // only the platform's folder is taken
      {u"\\", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(device::Quote(c.device));
    const auto host = Image().HostPath(c.device);
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(*host, c.host.empty() ? Image().Root() : Image().Root() / c.host);
  }
}

TEST_F(ImagePaths, HostPathsInsideTheImageHaveDevicePaths) {
  struct Case {
    fs::path host;  // relative to the image's root
    std::optional<std::u16string> device;
  };
  const Case cases[] = {
      {fs::path("Program Files") / "Tamrisk" / "cells.cfg", u"\\Program Files\\Tamrisk\\cells.cfg"},
      {fs::path("a") / ".." / "b", u"\\b"},
      {"", u"\\"},
      {"Сота.txt", u"\\Сота.txt"},
      {fs::path("..") / "elsewhere", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.string());
    EXPECT_EQ(Image().DevicePath(Image().Root() / c.host), c.device);
  }
  // A sibling folder whose name starts with the image's is still outside it.
  fs::path sibling = Image().Root();
  sibling += "x";
  EXPECT_EQ(Image().DevicePath(sibling / "a"), std::nullopt);
  EXPECT_EQ(Image().DevicePath("/etc/passwd"), std::nullopt);
}

TEST_F(ImagePaths, CreateAndOpenKnowAnImage) {
  EXPECT_FALSE(device::Image::Create(Image().Root(), devicetest::StartTime())) << "the image is not empty";
  EXPECT_EQ(device::Image::Open(Image().Root() / "Program Files"), std::nullopt) << "no image of its own";
  EXPECT_EQ(device::Image::OfExecutable(Image().Root() / "Program Files" / "Tamrisk").value().Root(), Image().Root());
  EXPECT_EQ(Image().Read().clock.base, devicetest::StartTime());
}

device::State FullState() {
  device::State state;
  state.clock.base = devicetest::StartTime() + 123ms;
  state.clock.since = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'766'397'600'123'456'789));
  state.clock.speed = 1.0 / 3;  // no short decimal form
  state.radioOn = false;
  state.stack = device::Stack::BthutilReadFails;
  state.ril = device::RilMode::Early;
  state.rilDelay = 90'000ms;
  state.cell = -2147483647 - 1;
  state.timed = {{u"\\Program Files\\Tamrisk\\Tamrisk.exe", devicetest::StartTime() + 10min},
                 {u"\\My \"odd\" folder\\a\\\\b.exe", devicetest::StartTime()}};
  state.wakeup = {u"\\Program Files\\Tamrisk\\Tamrisk.exe", u"\\new\nline.exe"};
  return state;
}

TEST(State, EveryFieldSurvivesTheText) {
  const device::State state = FullState();
  const auto parsed = device::ParseState(device::SerializeState(state));
  ASSERT_TRUE(parsed.has_value()) << device::SerializeState(state);
  EXPECT_EQ(parsed->clock.base, state.clock.base);
  EXPECT_EQ(parsed->clock.since, state.clock.since);
  EXPECT_EQ(parsed->clock.speed, state.clock.speed);
  EXPECT_EQ(parsed->radioOn, state.radioOn);
  EXPECT_EQ(parsed->stack, state.stack);
  EXPECT_EQ(parsed->ril, state.ril);
  EXPECT_EQ(parsed->rilDelay, state.rilDelay);
  EXPECT_EQ(parsed->cell, state.cell);
  ASSERT_EQ(parsed->timed.size(), state.timed.size());
  for (size_t i = 0; i < state.timed.size(); ++i) {
    EXPECT_EQ(parsed->timed[i].program, state.timed[i].program);
    EXPECT_EQ(parsed->timed[i].at, state.timed[i].at);
  }
  EXPECT_EQ(parsed->wakeup, state.wakeup);
}

TEST(State, EveryStackAndRilModeHasAName) {
  for (auto stack : {device::Stack::Bthutil, device::Stack::Widcomm, device::Stack::BthutilReadFails,
                     device::Stack::WidcommRefuses}) {
    EXPECT_EQ(device::ParseStack(device::StackName(stack)), stack);
  }
  for (auto mode : {device::RilMode::Answer, device::RilMode::InitFails, device::RilMode::Refuses,
                    device::RilMode::Silent, device::RilMode::Error, device::RilMode::Short, device::RilMode::Early}) {
    EXPECT_EQ(device::ParseRilMode(device::RilModeName(mode)), mode);
  }
  EXPECT_EQ(device::ParseStack("WIDCOMM"), std::nullopt);
  EXPECT_EQ(device::ParseRilMode(""), std::nullopt);
}

TEST(State, DamagedTextIsRefused) {
  const char* const cases[] = {
      "radio maybe\n",
      "radio\n",
      "speed 0\n",  // a clock that never moves
      "speed -1\n",
      "speed fast\n",
      "speed 1x\n",
      "speed 1e300\n",                // past the fastest clock, whose readings would overflow
      "clock 9223372036854775807\n",  // past the calendar's end
      "since -1\n",
      "ril answer\n",  // no delay
      "ril loud 0\n",
      "stack bluez\n",
      "cell 2147483648\n",  // beyond 32 bits
      "cell 12x\n",
      "clock 5 6\n",  // a word too many
      "since\n",
      "timed \"\\Tamrisk.exe\"\n",      // no time
      "timed \"\\Tamrisk.exe 60000\n",  // unterminated
      "timed \\Tamrisk.exe 60000\n",    // unquoted
      "event \"\\Tamrisk.exe\" boot\n",
      "window 1 \"c\" \"t\" sideways\n",
      "window x \"c\" \"t\" foreground\n",
      "owner me\n",
      "cell 1\ncolor blue\n",  // one bad line spoils the rest
  };
  for (const char* text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(device::ParseState(text), std::nullopt);
  }
  const auto defaults = device::ParseState("\ncell 5\n\n");
  ASSERT_TRUE(defaults.has_value()) << "blank lines are allowed";
  EXPECT_EQ(defaults->cell, 5);
  EXPECT_TRUE(defaults->radioOn);
}

}  // namespace
