// The device command: the table of its commands, each added by its own file, and its exit
// statuses.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "command_line.h"
#include "commands.h"

namespace {

constexpr const char* kDescription =
    "Plays the phone for the programs installed on a device image: the serving cell that its RIL "
    "reports, its Bluetooth stack and radio, its clock, and the launches that its notification "
    "service and Startup folder make.";

constexpr const char* kFooter =
    "DIR is a device image: the one --device names, else the one DEVICE_IMAGE names, else the default "
    "device of a build (the folder default-device beside the folder that holds this command).\n"
    "N is a whole number; TIME is a device time as YYYY-MM-DDTHH:MM:SS (2026-12-22T10:00:00); DURATION "
    "is a whole number with ms, s, m, h or d (250ms, 90s, 10m, 2h, 1d), at most 36500d. Device paths are "
    "shown in double quotes as the phone writes them, with \\\" and \\n inside.\n"
    "Exit status: 0 when done; 1 when the host failed (standard output could not be written, the image "
    "could not be changed) or a due launch could not start; 2 for an unknown command, a bad value or no "
    "device image, with nothing changed; run exits with its program's status.";

// Every command, in the order that the help lists them.
constexpr tool::CommandEntry kCommands[] = {
    {"init", "Lay out a new device image at DIR", tool::AddInit},
    {"install", "Install this command's programs on the device", tool::AddInstall},
    {"repair", "Lay the device's kernel objects out afresh", tool::AddRepair},
    {"cell", "Show or set the serving cell", tool::AddCell},
    {"ril", "Show or set how the RIL answers", tool::AddRil},
    {"stack", "Show or set the Bluetooth stack", tool::AddStack},
    {"radio", "Show or set the Bluetooth radio", tool::AddRadio},
    {"shell", "Show or set how the shell sets up a dialog", tool::AddShell},
    {"errors", "Show or set the codes of failed file calls", tool::AddErrors},
    {"clock", "Show or set the device's local time", tool::AddClock},
    {"speed", "Show or set the clock's speed", tool::AddSpeed},
    {"status", "Show the device's state", tool::AddStatus},
    {"log", "Show the device's log", tool::AddLog},
    {"run", "Run a program of the device", tool::AddRun},
    {"advance", "Move the clock forward, running the launches that fall due", tool::AddAdvance},
    {"wake", "Wake the device", tool::AddWake},
    {"boot", "Start the device", tool::AddBoot},
    {"answer", "Answer the message box that waits for the owner", tool::AddAnswer},
    {"halt", "End every program that runs on the device", tool::AddHalt},
    {"replay", "Replay a route of cells on the device and sum up the day", tool::AddReplay},
    {"passes", "List the switcher's passes from the log", tool::AddPasses},
    {"help", "Show the help of a command, as COMMAND --help does", tool::AddHelp},
};

std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) line += c == '\n' ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A line of the command's own on standard error.
void SayLine(std::string_view text) { std::cerr << device::kCommandName << ": " << OneLine(text) << '\n'; }

int Refuse(std::string_view text) {
  SayLine(text);
  return tool::kExitUsage;
}

// Everything the command printed reached standard output, or it says that it did not: a full
// disk or a file that may grow no more is the host failing the command. (A closed pipe ends it
// by SIGPIPE, quietly, as it does any command in a pipeline.)
int CheckedOutput(int status) {
  // The reason is that of the write that failed: this flush's, or the last one before it.
  const int earlier = errno;
  errno = 0;
  std::cout.flush();  // through to standard output's own buffer, whose write gives the reason
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno != 0 ? errno : earlier;
  if (std::cout && flushed && std::ferror(stdout) == 0) return status;
  SayLine("cannot write to standard output" + (error != 0 ? ": " + std::string(std::strerror(error)) : ""));
  return tool::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // A full store or a file-size limit fails the write, which the command reports, rather than
  // ending it without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  tool::CommandLine line(kDescription, kFooter, std::string(device::kCommandName) + " (Tamrisk) " + TAMRISK_VERSION);
  line.Add(kCommands);
  std::function<int()> command;
  try {
    command = line.Parse({argv + 1, argv + argc});
  } catch (const CLI::CallForHelp& help) {
    return CheckedOutput(line.Answer(help));
  } catch (const CLI::CallForAllHelp& help) {
    return CheckedOutput(line.Answer(help));
  } catch (const CLI::CallForVersion& version) {
    return CheckedOutput(line.Answer(version));
  } catch (const CLI::ParseError& error) {
    return Refuse(line.Refusal(error));
  }
  try {
    return CheckedOutput(command());
  } catch (const tool::UsageError& error) {
    return Refuse(error.what());
  } catch (const std::exception& error) {
    SayLine(error.what());
    return tool::kExitFailed;
  }
}
