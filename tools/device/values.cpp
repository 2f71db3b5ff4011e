// Reading and showing the tool's values.
#include "values.h"

#include <charconv>

#include "commands.h"

namespace tool {
namespace {

[[noreturn]] void Refuse(std::string_view what, std::string_view text, std::string_view wanted) {
  std::string message(what);
  message += ' ';
  message += device::Quote(text);
  message += " is not ";
  message += wanted;
  throw UsageError(message);
}

}  // namespace

int32_t ParseCell(std::string_view text) {
  int32_t cell = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, cell);
  if (text.empty() || error != std::errc() || ptr != end) {
    Refuse("cell", text, "a signed 32-bit decimal number");
  }
  return cell;
}

double ParseSpeed(std::string_view text) {
  const auto speed = device::ParseSpeed(text);
  if (!speed) Refuse("speed", text, "a number from 1e-9 to 1e7");
  return *speed;
}

std::chrono::milliseconds ParseDuration(std::string_view text) {
  const auto duration = device::ParseDuration(text);
  if (!duration) Refuse("duration", text, "a whole number with ms, s, m, h or d (90s, 10m)");
  return *duration;
}

device::DeviceTime ParseTime(std::string_view text) {
  const auto time = device::ParseTime(text);
  if (!time) Refuse("time", text, "a date and time as YYYY-MM-DDTHH:MM:SS");
  return *time;
}

device::RilMode ParseRilMode(std::string_view text) {
  const auto mode = device::ParseRilMode(text);
  if (!mode) Refuse("RIL mode", text, "answer, init-fails, refuses, silent, error, short or early");
  return *mode;
}

device::Stack ParseStack(std::string_view text) {
  const auto stack = device::ParseStack(text);
  if (!stack) Refuse("stack", text, "bthutil, widcomm, bthutil-read-fails or widcomm-refuses");
  return *stack;
}

bool ParseRadio(std::string_view text) {
  if (text != "on" && text != "off") Refuse("radio", text, "on or off");
  return text == "on";
}

int ParseAnswer(std::string_view text) {
  constexpr int kOk = 1, kYes = 6, kNo = 7;
  if (text == "ok") return kOk;
  if (text == "yes") return kYes;
  if (text == "no") return kNo;
  Refuse("answer", text, "ok, yes or no");
}

std::string FormatSpeed(double speed) {
  // A double's shortest form is at most 24 characters: "-2.2250738585072014e-308".
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, speed).ptr);
}

std::string FormatRil(const device::State& state) {
  return std::string(device::RilModeName(state.ril)) + " delay=" + device::FormatDuration(state.rilDelay);
}

}  // namespace tool
