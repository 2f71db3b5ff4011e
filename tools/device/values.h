// The values that the tool reads from its command line and shows back: every form it shows is
// one that it reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"
#include "device/log.h"

namespace tool {

// Each Parse function throws UsageError naming the value, what is wrong with it and the form it
// wants: the range of a number, the day a date lacks, the nearest name to a mistyped one.

// A signed 32-bit decimal: an optional '-' and digits, nothing else.
int32_t ParseCell(std::string_view text);
// A positive finite number of device seconds per real second: "1", "0.5", "1e3".
double ParseSpeed(std::string_view text);
// A whole number and one of ms, s, m, h, d. The platform's own reader, not CLI11's
// AsNumberWithUnit: a duration has one form everywhere the device reads one (the command line,
// the user's `wait`, the state), and CLI11's would also take "1.5h", "10 m" and "-1s".
std::chrono::milliseconds ParseDuration(std::string_view text);
// YYYY-MM-DDTHH:MM:SS, a date that exists in the phone's calendar (1601 to 30827); a refusal says
// which field is wrong, and for a day that does not exist, how many days its month has.
device::DeviceTime ParseTime(std::string_view text);
device::RilMode ParseRilMode(std::string_view text);
device::Stack ParseStack(std::string_view text);
// The status that the WIDCOMM tray answers for a radio that is on: a signed 32-bit decimal but
// the one for a radio that is off.
int32_t ParseTrayStatus(std::string_view text);
device::RadioMode ParseRadio(std::string_view text);
device::ShellMode ParseShellMode(std::string_view text);
device::ErrorCodes ParseErrorCodes(std::string_view text);
// A number of lines: digits only, from 1; a number past what the host counts is as many as it
// counts, which is every line.
size_t ParseLineCount(std::string_view text);
// A message box's button: ok, yes or no, as IDOK, IDYES or IDNO.
int ParseAnswer(std::string_view text);

// The names that each Parse function of a setting reads, in the order the help lists them.
std::vector<std::string_view> RilModeNames();
std::vector<std::string_view> StackNames();
std::vector<std::string_view> RadioModeNames();
std::vector<std::string_view> ShellModeNames();
std::vector<std::string_view> ErrorCodesNames();

// "; did you mean NAME?" for the name nearest to a mistyped word, when one is near enough to be
// a slip of the fingers; "" otherwise. Case does not count.
std::string DidYouMean(std::string_view word, const std::vector<std::string_view>& names);

// A program's name as a person types it, without its ".exe" in any case: "Tamrisk" of "Tamrisk.EXE".
std::string WithoutExe(std::string_view name);
// Whether two names are the same but for case.
bool SameName(std::string_view a, std::string_view b);

// Whether a program or a process as a person gives it names the start of a program that a log
// line names ("Tamrisk.exe[12]"): the program by its name in any case, with ".exe" or without
// ("Tamrisk", "tamrisk", "Tamrisk.exe"), or one start of it by its number ("12", "Tamrisk.exe[12]").
bool NamesProcess(std::string_view given, const device::LoggedProcess& logged);

// A string as JSON writes one: in double quotes, with \" \\ and \u00XX for the control characters.
std::string JsonString(std::string_view text);

// The shortest text that ParseSpeed reads back as the same number.
std::string FormatSpeed(double speed);
// The RIL's setting as `ril` shows it: "answer delay=0ms".
std::string FormatRil(const device::State& state);
// The stack as `stack` shows it: "bthutil", or for the WIDCOMM stack with its tray's status for a
// radio that is on, "widcomm status=1".
std::string FormatStack(const device::State& state);

}  // namespace tool
