// The device as a program on Wine reaches it: its agent on the host, over the channel. The
// phone's own libraries for the desktop and the thin wrappers of the program's desktop calls ask
// it everything that the device owns: its state, its clock, its log, its kernel's objects.
//
// A thread asks through its own connection: the program's thread through the one that Attach
// makes, and the thread that runs the program's callbacks through its own. Each question waits
// for its answer, and the device's own questions meanwhile (a timer that falls due, an action of
// the user) are answered on the same thread, as the program would run them.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel/wire.h"

#ifdef DESKTOP_DEVICE_BUILD
#define DEVICE_API __declspec(dllexport)
#else
#define DEVICE_API __declspec(dllimport)
#endif

namespace desktop {

// A lock for the threads of a program, as std::lock_guard and std::unique_lock take it: the
// compiler's threads model for the desktop has none of its own.
class Mutex {
 public:
  Mutex() { InitializeSRWLock(&lock_); }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_;
};

// Connects the program to the device whose agent started it, the calling thread becoming the
// program's thread, and starts the thread that runs its callbacks. False, after a line on
// standard error, when no agent started it.
DEVICE_API bool Attach();

// The device's answer to a question of the calling thread. A program whose device is gone ends.
DEVICE_API std::vector<uint8_t> Ask(channel::Kind kind, const channel::Writer& question);

// How the program answers one kind of the device's questions; set before the device can ask it.
using Answerer = std::function<channel::Writer(channel::Reader& question)>;
DEVICE_API void AnswerWith(channel::Kind kind, Answerer answerer);

// The program's path on the device, as the phone gives it: "\Program Files\Tamrisk\Tamrisk.exe".
DEVICE_API const std::u16string& ProgramPath();
// Who the program's user is.
DEVICE_API channel::User ProgramUser();

// Tells the device that the program ends with the code, and ends it.
[[noreturn]] DEVICE_API void End(int exitCode);

// A platform message on standard error, through the device, as the stand-in writes its own.
DEVICE_API void Complain(const std::u16string& text);

// Whether the device's answer to a phone call says the call was done; sets the program's last
// error from it when it was not.
DEVICE_API BOOL Outcome(const std::vector<uint8_t>& answer);

// The program's wide strings as the channel carries them, and back; nullopt for a missing pointer.
inline std::u16string Text(const WCHAR* text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}
inline std::optional<std::u16string> MaybeText(const WCHAR* text) {
  if (!text) return std::nullopt;
  return Text(text);
}
inline const WCHAR* Wide(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }

}  // namespace desktop
