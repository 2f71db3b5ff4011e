// The device image: where device paths land on the host, and the state it keeps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "attached_program_test.h"
#include "read_back.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

class ImagePaths : public devicetest::AttachedProgramTest {
 protected:
  std::string ReadStateFile() const { return support::ReadHostFile(Image().StatePath()); }
};

using support::Lines;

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
  EXPECT_EQ(Image().Read().clock.base, devicetest::StartTime());
}

// A program finds its image from its executable's path as the host gives it: an executable that
// is gone, or stands on no image, has none.
TEST_F(ImagePaths, AnExecutableIsOnTheImageAboveIt) {
  const fs::path program = Image().Root() / "Program Files" / "Tamrisk" / "Tamrisk.exe";
  std::ofstream(program) << "program";
  const fs::path outside = Image().Root().parent_path() / (Image().Root().filename().string() + "-elsewhere");
  fs::create_directories(outside);
  std::ofstream(outside / "Tamrisk.exe") << "program";
  struct Case {
    const char* what;
    fs::path executable;
    bool onTheImage;
  };
  const Case cases[] = {
      {"in the program folder", program, true},
      {"at the image's root", Image().Root() / ".device" / "state", true},
      {"gone", fs::path(program.string() + " (deleted)"), false},
      {"on no image", outside / "Tamrisk.exe", false},
      {"named relatively", fs::path("Program Files") / "Tamrisk" / "Tamrisk.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = device::Image::OfExecutable(c.executable);
    ASSERT_EQ(image.has_value(), c.onTheImage);
    if (image) {
      EXPECT_EQ(image->Root(), Image().Root());
    }
  }
  fs::remove_all(outside);
}

// Files are reached beneath the image's root, which a process keeps open: an image deleted and
// laid out afresh at its path (by another program: copied here) is the one that the next open
// reaches, for the platform's own files and the store's alike.
TEST_F(ImagePaths, AnImageLaidOutAfreshAtItsPathIsTheOneOpened) {
  const fs::path root = Image().Root().parent_path() / (Image().Root().filename().string() + "-again");
  const fs::path laidOut = Image().Root().parent_path() / (Image().Root().filename().string() + "-laid-out");
  ASSERT_TRUE(device::Image::Create(laidOut, devicetest::StartTime()));
  const auto layOut = [&](const char* note) {
    fs::copy(laidOut, root, fs::copy_options::recursive);
    std::ofstream(root / "note.txt") << note << "\n";
  };
  const auto firstLine = [](const device::HostFile& file) {
    const auto text = file ? device::ReadAll(file) : std::nullopt;
    return text ? text->substr(0, text->find('\n')) : "unreadable: " + std::string(std::strerror(file.Error()));
  };
  const auto stateOf = [&] { return firstLine(device::OpenOwnFile(root / ".device", "state", O_RDONLY)); };
  layOut("first");
  const auto image = device::Image::Open(root);
  ASSERT_TRUE(image);
  const auto noteOf = [&] { return firstLine(image->OpenFile(u"\\note.txt", O_RDONLY)); };
  const std::string state = "clock " + std::to_string(devicetest::StartTime().count());
  EXPECT_EQ(noteOf(), "first");
  EXPECT_EQ(stateOf(), state);
  for (const auto& [note, ownFirst] : {std::pair{"second", false}, {"third", true}}) {
    SCOPED_TRACE(note);
    fs::remove_all(root);
    layOut(note);
    if (ownFirst) {
      EXPECT_EQ(stateOf(), state);
    }
    EXPECT_EQ(noteOf(), note);
    EXPECT_EQ(stateOf(), state);
  }
  fs::remove_all(root);
  EXPECT_EQ(stateOf(), "unreadable: " + std::string(std::strerror(ENOENT)));
  EXPECT_EQ(noteOf(), "unreadable: " + std::string(std::strerror(ENOENT)));
  fs::remove_all(laidOut);
}

// A process that goes through many images, as a test does, keeps descriptors for the latest few
// of their roots alone.
TEST_F(ImagePaths, AProcessKeepsTheRootsOfItsLatestImagesAlone) {
  const auto openDescriptors = [] {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  const size_t before = openDescriptors();
  for (int i = 0; i < 40; ++i) {
    const fs::path root = Image().Root().parent_path() / (Image().Root().filename().string() + "-" + std::to_string(i));
    ASSERT_TRUE(device::Image::Create(root, devicetest::StartTime()));
    EXPECT_TRUE(device::OpenOwnFile(root / ".device", "state", O_RDONLY));
    fs::remove_all(root);
  }
  EXPECT_LE(openDescriptors(), before + 8);
}

device::State FullState() {
  device::State state;
  state.clock.base = devicetest::StartTime() + 123ms;
  state.clock.since = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'766'397'600'123'456'789));
  state.clock.speed = 1.0 / 3;  // no short decimal form
  state.radio = device::RadioMode::Discoverable;
  state.stack = device::Stack::WidcommRefuses;
  state.trayStatus = -3;
  state.ril = device::RilMode::Early;
  state.rilDelay = 90'000ms;
  state.cell = -2147483647 - 1;
  state.shell = device::ShellMode::InitDialogFails;
  state.errors = device::ErrorCodes::Other;
  state.timed = {{u"\\Program Files\\Tamrisk\\Tamrisk.exe", devicetest::StartTime() + 10min},
                 {u"\\My \"odd\" folder\\a\\\\b.exe", devicetest::StartTime()}};
  state.wakeup = {u"\\Program Files\\Tamrisk\\Tamrisk.exe", u"\\new\nline.exe"};
  return state;
}

// A whole state with the given lines in place of the first lines of their keys, or added where
// it has none: a state that is damaged by those lines alone.
std::string WholeStateWith(const std::string& replacements) {
  std::vector<std::string> lines = Lines(device::SerializeState(FullState()));
  std::vector<bool> replaced(lines.size(), false);
  for (const auto& line : Lines(replacements)) {
    const std::string key = line.substr(0, line.find(' '));
    bool placed = false;
    for (size_t i = 0; i < lines.size() && !placed; ++i) {
      if (!replaced[i] && lines[i].substr(0, lines[i].find(' ')) == key) {
        lines[i] = line;
        replaced[i] = placed = true;
      }
    }
    if (!placed) lines.push_back(line);
  }
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(State, EveryFieldSurvivesTheText) {
  const device::State state = FullState();
  const auto parsed = device::ParseState(device::SerializeState(state));
  ASSERT_TRUE(parsed.has_value()) << device::SerializeState(state);
  EXPECT_EQ(parsed->clock.base, state.clock.base);
  EXPECT_EQ(parsed->clock.since, state.clock.since);
  EXPECT_EQ(parsed->clock.speed, state.clock.speed);
  EXPECT_EQ(parsed->radio, state.radio);
  EXPECT_EQ(parsed->stack, state.stack);
  EXPECT_EQ(parsed->trayStatus, state.trayStatus);
  EXPECT_EQ(parsed->ril, state.ril);
  EXPECT_EQ(parsed->rilDelay, state.rilDelay);
  EXPECT_EQ(parsed->cell, state.cell);
  EXPECT_EQ(parsed->shell, state.shell);
  EXPECT_EQ(parsed->errors, state.errors);
  ASSERT_EQ(parsed->timed.size(), state.timed.size());
  for (size_t i = 0; i < state.timed.size(); ++i) {
    EXPECT_EQ(parsed->timed[i].program, state.timed[i].program);
    EXPECT_EQ(parsed->timed[i].at, state.timed[i].at);
  }
  EXPECT_EQ(parsed->wakeup, state.wakeup);
}

// The stored text, as every earlier version wrote it and reads it: an image's state outlives the
// programs that wrote it.
TEST(State, IsWrittenInTheStoredFormat) {
  EXPECT_EQ(device::SerializeState(FullState()), "clock " + std::to_string((devicetest::StartTime() + 123ms).count()) +
                                                     "\n"
                                                     "since 1766397600123456789\n"
                                                     "speed 0.33333333333333331\n"
                                                     "radio discoverable\n"
                                                     "stack widcomm-refuses -3\n"
                                                     "ril early 90000\n"
                                                     "cell -2147483648\n"
                                                     "shell init-dialog-fails\n"
                                                     "errors other\n"
                                                     "timed \"\\\\Program Files\\\\Tamrisk\\\\Tamrisk.exe\" " +
                                                     std::to_string((devicetest::StartTime() + 10min).count()) +
                                                     "\n"
                                                     "timed \"\\\\My \\\"odd\\\" folder\\\\a\\\\\\\\b.exe\" " +
                                                     std::to_string(devicetest::StartTime().count()) +
                                                     "\n"
                                                     "event \"\\\\Program Files\\\\Tamrisk\\\\Tamrisk.exe\" wakeup\n"
                                                     "event \"\\\\new\\nline.exe\" wakeup\n");
  // A speed in the fewest of 17 significant digits that give it back.
  const std::pair<double, const char*> speeds[] = {
      {1, "speed 1"}, {0.5, "speed 0.5"}, {1e-5, "speed 1.0000000000000001e-05"}, {123456.75, "speed 123456.75"}};
  for (const auto& [speed, line] : speeds) {
    device::State state = FullState();
    state.clock.speed = speed;
    EXPECT_EQ(Lines(device::SerializeState(state))[2], line);
  }
}

TEST(State, EverySettingsValueHasAName) {
  for (auto stack : {device::Stack::Bthutil, device::Stack::Widcomm, device::Stack::BthutilReadFails,
                     device::Stack::WidcommRefuses, device::Stack::BthutilSetTimesOut}) {
    EXPECT_EQ(device::ParseStack(device::StackName(stack)), stack);
  }
  for (auto mode :
       {device::RilMode::Answer, device::RilMode::InitFails, device::RilMode::Refuses, device::RilMode::Silent,
        device::RilMode::Error, device::RilMode::Short, device::RilMode::Early, device::RilMode::NotReady}) {
    EXPECT_EQ(device::ParseRilMode(device::RilModeName(mode)), mode);
  }
  for (auto mode : {device::RadioMode::Off, device::RadioMode::Connectable, device::RadioMode::Discoverable}) {
    EXPECT_EQ(device::ParseRadioMode(device::RadioModeName(mode)), mode);
  }
  for (auto mode : {device::ShellMode::Works, device::ShellMode::MenuBarFails, device::ShellMode::InitDialogFails}) {
    EXPECT_EQ(device::ParseShellMode(device::ShellModeName(mode)), mode);
  }
  for (auto codes : {device::ErrorCodes::Usual, device::ErrorCodes::Other}) {
    EXPECT_EQ(device::ParseErrorCodes(device::ErrorCodesName(codes)), codes);
  }
  EXPECT_EQ(device::ParseStack("WIDCOMM"), std::nullopt);
  EXPECT_EQ(device::ParseRilMode(""), std::nullopt);
  EXPECT_EQ(device::ParseRadioMode("connectable"), std::nullopt) << "the connectable mode is on";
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
      "stack widcomm 4\n",  // the status of a radio that is off, for one that is on
      "stack widcomm on\n",
      "stack widcomm 1 2\n",
      "shell broken\n",
      "errors\n",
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
    EXPECT_EQ(device::ParseState(WholeStateWith(text)), std::nullopt);
  }
  const std::string whole = device::SerializeState(FullState());
  std::string spaced;
  for (const auto& line : Lines(whole)) spaced += "\n" + line + "\n";
  const auto parsed = device::ParseState(spaced);
  ASSERT_TRUE(parsed.has_value()) << "blank lines are allowed";
  EXPECT_EQ(parsed->cell, FullState().cell);
}

// A state cut short, or missing a setting, is damaged rather than read with defaults.
TEST(State, EverySettingMustBeThereOnce) {
  const std::string whole = device::SerializeState(FullState());
  ASSERT_TRUE(device::ParseState(whole).has_value());
  EXPECT_EQ(device::ParseState(""), std::nullopt) << "an empty state";
  for (const char* key : {"clock", "since", "speed", "radio", "stack", "ril", "cell"}) {
    SCOPED_TRACE(key);
    std::string without;
    std::string twice;
    for (const auto& line : Lines(whole)) {
      if (line.rfind(std::string(key) + " ", 0) != 0) without += line + "\n";
      twice += line + "\n";
      if (line.rfind(std::string(key) + " ", 0) == 0) twice += line + "\n";
    }
    EXPECT_EQ(device::ParseState(without), std::nullopt) << "missing";
    EXPECT_EQ(device::ParseState(twice), std::nullopt) << "twice";
    EXPECT_EQ(device::ParseState(whole.substr(0, whole.find(std::string(key) + " "))), std::nullopt)
        << "cut off before it";
  }
  // Launches may be none, or many.
  device::State bare = FullState();
  bare.timed.clear();
  bare.wakeup.clear();
  EXPECT_TRUE(device::ParseState(device::SerializeState(bare)).has_value());
  // The settings that came later may be there once.
  for (const char* key : {"shell", "errors"}) {
    SCOPED_TRACE(key);
    std::string twice;
    for (const auto& line : Lines(whole)) {
      twice += line + "\n";
      if (line.rfind(std::string(key) + " ", 0) == 0) twice += line + "\n";
    }
    EXPECT_EQ(device::ParseState(twice), std::nullopt) << "twice";
  }
}

// An image laid out before the tray's status, the shell's mode and the error codes were settings
// reads with their defaults, as it was.
TEST(State, AnOlderStateReadsWithTheLaterSettingsDefaults) {
  const auto parsed = device::ParseState(
      "clock 0\nsince 0\nspeed 1\nradio off\nstack widcomm\nril answer 0\ncell 7\n"
      R"(timed "\\Program Files\\Tamrisk\\Tamrisk.exe" 600000)");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->radio, device::RadioMode::Off);
  EXPECT_EQ(parsed->stack, device::Stack::Widcomm);
  EXPECT_EQ(parsed->trayStatus, device::tray::kStatusRadioOn);
  EXPECT_EQ(parsed->shell, device::ShellMode::Works);
  EXPECT_EQ(parsed->errors, device::ErrorCodes::Usual);
  EXPECT_EQ(parsed->timed.size(), 1u);
}

// No change leaves a state that its own reader refuses: the change fails, the state stays.
TEST_F(ImagePaths, AStateThatCouldNotBeReadIsNeverWritten) {
  const std::string before = ReadStateFile();
  EXPECT_THROW(Image().Update([](device::State& s) { s.clock.base = device::CalendarEnd() + 1ms; }), std::logic_error);
  EXPECT_EQ(ReadStateFile(), before);
  EXPECT_NO_THROW(Image().Read());
  Image().Update([](device::State& s) { s.clock.base = device::CalendarEnd(); });
  EXPECT_EQ(Image().Read().clock.base, device::CalendarEnd()) << "the calendar's last moment is in it";
}

// The platform's own files are never reached through a link: one placed at the new state's name
// or at the log's is passed over or refused, and what it leads to stays as it was.
TEST_F(ImagePaths, LinksAmongTheDevicesOwnFilesLeadNowhere) {
  const fs::path outside = Image().Root().parent_path() / (Image().Root().filename().string() + "-outside");
  fs::create_directories(outside);
  std::ofstream(outside / "file") << "outside\n";
  const fs::path own = Image().Root() / ".device";
  fs::create_symlink(outside / "file", own / "state.new");
  Image().Update([](device::State& s) { s.cell = 7; });
  EXPECT_EQ(Image().Read().cell, 7);
  EXPECT_EQ(fs::symlink_status(own / "state.new").type(), fs::file_type::regular) << "a spare in the link's place";

  fs::remove(own / "log");
  fs::create_symlink(outside / "file", own / "log");
  device::Log("through a link");
  EXPECT_FALSE(Image().OpenLog(O_RDONLY));

  EXPECT_EQ(support::ReadHostFile(outside / "file"), "outside\n");
  fs::remove_all(outside);
}

}  // namespace
