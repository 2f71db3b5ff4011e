// The desktop calls that the device owns a part of: the program's import of each leads to its
// wrapper here, which the linker takes before the desktop's import library (the program's code
// calls every import through its pointer, __imp_NAME). Every other call the program makes is
// Wine's own: dialogs, controls, combo boxes, events, files, message loops and timers' dispatch.
#include "coredll.h"

#define INTERPOSE(name, wrapper)            \
  extern "C" {                              \
  decltype(&::name) __imp_##name = wrapper; \
  }

// The device's clock: its speed, `advance`, the held clock of a replay.
INTERPOSE(GetLocalTime, coredll::DeviceGetLocalTime)
// A finite time-out runs on the device's clock; the event is Wine's.
INTERPOSE(WaitForSingleObject, coredll::DeviceWaitForSingleObject)
// A timer without a window beats on the device's clock; Wine's message loop dispatches it.
INTERPOSE(SetTimer, coredll::DeviceSetTimer)
// The program's path is its path on the device, without the drive letter that Wine maps the image to.
INTERPOSE(GetModuleFileNameW, coredll::DeviceGetModuleFileNameW)
// The dialog's user is the device's: a script it reads, or the owner, who is nobody.
INTERPOSE(DialogBoxIndirectParamW, coredll::DeviceDialogBoxIndirectParamW)
// A box's answer comes from the device's user: the script, or the owner through `tamrisk answer`.
INTERPOSE(MessageBoxW, coredll::DeviceMessageBoxW)
// The log records these, in the stand-in's words; each is Wine's own call.
INTERPOSE(CreateEventW, coredll::DeviceCreateEventW)
// A file call's failure leaves the device's last error: Wine's own, or one other code for every
// failure (`tamrisk errors other`).
INTERPOSE(_wfopen, coredll::DeviceWfopen)
INTERPOSE(DeleteFileW, coredll::DeviceDeleteFileW)
INTERPOSE(MoveFileW, coredll::DeviceMoveFileW)
// Besides: the storage card's folders are marked temporary, as a mounted file system's are.
INTERPOSE(GetFileAttributesW, coredll::DeviceGetFileAttributesW)
INTERPOSE(SetCursor, coredll::DeviceSetCursor)
INTERPOSE(FindWindowW, coredll::DeviceFindWindowW)
INTERPOSE(SetForegroundWindow, coredll::DeviceSetForegroundWindow)
INTERPOSE(SendMessageW, coredll::DeviceSendMessageW)
