// The commands of the device tool, one function each, and the one error that makes the tool
// refuse its command line.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"

namespace tool {

// A command line the tool refuses: an unknown command, a bad value, a missing image. The tool
// exits with status 2 and has changed nothing in the image; it is thrown before any change.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exit statuses of the tool's own making; `run` exits with its program's status instead.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the host failed the tool, or a due launch could not start
inline constexpr int kExitUsage = 2;

// The image at dir; UsageError when dir holds none.
device::Image OpenImage(const std::filesystem::path& dir);

// ---- Images and programs (install.cpp) -------------------------------------------------------

// The programs that a device receives, by the names that `run` knows them by; each is the name and
// ".exe" in the tool's folder and in the device's program folder.
inline constexpr std::string_view kProgramNames[] = {"Tamrisk", "Settings"};

// The programs that a device receives, and the screen library (device::kScreenLibrary) that
// they load: those of them that sit in toolDir.
int Init(const std::filesystem::path& dir, const std::filesystem::path& toolDir);
int Install(const std::filesystem::path& dir, const std::filesystem::path& toolDir);

// ---- Settings (settings.cpp) ----------------------------------------------------------------
// Each shows its setting when given no value and sets it otherwise.

// The clock stands at `time` from this moment on, at its speed.
void SetClock(device::ClockSetting& clock, device::DeviceTime time);

int Cell(const device::Image& image, const std::optional<std::string>& value);
int Ril(const device::Image& image, const std::optional<std::string>& mode, const std::optional<std::string>& delay);
int Stack(const device::Image& image, const std::optional<std::string>& value);
int Radio(const device::Image& image, const std::optional<std::string>& value);
int Clock(const device::Image& image, const std::optional<std::string>& value);
int Speed(const device::Image& image, const std::optional<std::string>& value);
int Status(const device::Image& image);
int Log(const device::Image& image, bool clear);

// ---- Launches (launches.cpp) ----------------------------------------------------------------

// With `script`, the program reads its user's actions from standard input even on a terminal.
int Run(const device::Image& image, const std::string& program, const std::optional<std::string>& input,
        const std::vector<std::string>& arguments, bool script);
int Advance(const device::Image& image, const std::string& duration);
int Wake(const device::Image& image);
int Boot(const device::Image& image);

}  // namespace tool
