// coredll, kernel half: the program's module and its end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "coredll/calls.h"
#include "coredll/module.h"
#include "device/log.h"
#include "handle_table.h"

struct HINSTANCE__ {};

namespace coredll {
namespace {

HINSTANCE__ programModule;
void (*beforeEnd)() = nullptr;

}  // namespace

HINSTANCE ProgramInstance() { return &programModule; }

bool IsProgramModule(HMODULE module) { return !module || module == ProgramInstance(); }

void BeforeProgramEnd(void (*step)()) { beforeEnd = step; }

[[noreturn]] void EndProgram(int exitCode) {
  if (beforeEnd) beforeEnd();
  const size_t open = OpenHandles().Count();
  if (open != 0) device::Log("left open " + std::to_string(open) + " handles");
  device::Log(std::string(device::logged::kExit) + " " + std::to_string(exitCode));
  device::Guarded("exit", 0, [] {
    device::Program::Detach();
    return 0;
  });
  std::fflush(stdout);
  std::fflush(stderr);
  // The RIL's threads and the program's own objects are the process's to end with it.
  ::_exit(exitCode);
}

}  // namespace coredll

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, WCHAR* lpFilename, DWORD nSize) {
  if (!coredll::IsProgramModule(hModule)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::u16string& path = device::Program::DevicePath();
  // A path that does not fit is cut to nSize characters, with no room left for a terminator, and
  // answered with nSize.
  if (path.size() >= nSize) {
    path.copy(lpFilename, nSize);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  return static_cast<DWORD>(coredll::CopyTerminated(path, lpFilename, nSize));
}
