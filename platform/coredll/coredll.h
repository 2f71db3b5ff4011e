// Shared internals of the core library.
#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <string_view>

#include "device/device.h"

namespace coredll {

// The running program's module: its instance handle.
HINSTANCE ProgramInstance();

// The text of a caller's zero-terminated wide string; empty for a missing pointer.
std::u16string_view View(const WCHAR* text);

// A caller's string as the log shows it: quoted, or `none` for a missing pointer.
std::string LogString(const WCHAR* text);

// Runs an exported call's body so that no exception crosses back into the program: a failure
// inside the platform is complained about and the call answers `failed`.
template <class Body, class Result>
Result Guarded(std::string_view call, Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    device::Complain(std::string(call) + ": " + error.what());
  } catch (...) {
    device::Complain(std::string(call) + ": unknown failure");
  }
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return failed;
}

}  // namespace coredll
