// The values that the tool reads from its command line and shows back: every form it shows is
// one that it reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/device.h"

namespace tool {

// Each Parse function throws UsageError naming the value and the form it wants.

// A signed 32-bit decimal: an optional '-' and digits, nothing else.
int32_t ParseCell(std::string_view text);
// A positive finite number of device seconds per real second: "1", "0.5", "1e3".
double ParseSpeed(std::string_view text);
// A whole number and one of ms, s, m, h, d.
std::chrono::milliseconds ParseDuration(std::string_view text);
// YYYY-MM-DDTHH:MM:SS, a date that exists.
device::DeviceTime ParseTime(std::string_view text);
device::RilMode ParseRilMode(std::string_view text);
device::Stack ParseStack(std::string_view text);
bool ParseRadio(std::string_view text);
// A message box's button: ok, yes or no, as IDOK, IDYES or IDNO.
int ParseAnswer(std::string_view text);

// The shortest text that ParseSpeed reads back as the same number.
std::string FormatSpeed(double speed);
// The RIL's setting as `ril` shows it: "answer delay=0ms".
std::string FormatRil(const device::State& state);

}  // namespace tool
