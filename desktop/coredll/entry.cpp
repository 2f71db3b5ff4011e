// coredll for the desktop: the start-up code that attaches the program to its device and runs
// the phone's entry, which the program names WinMain (PHONE_PROGRAM_ENTRY).
#include "coredll.h"

int WINAPI PHONE_PROGRAM_ENTRY(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);

namespace coredll {

void* DesktopCall(const wchar_t* library, const char* name) {
  void* call = reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(library), name));
  if (!call) {
    desktop::Complain(u"the desktop has no call " + std::u16string(name, name + strlen(name)));
    desktop::End(2);
  }
  return call;
}

void Tell(channel::Kind kind, const channel::Writer& what) {
  const KeptError kept;
  desktop::Ask(kind, what);
}

}  // namespace coredll

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nShowCmd) {
  if (!desktop::Attach()) return 2;
  desktop::End(PHONE_PROGRAM_ENTRY(hInstance, nullptr, lpCmdLine, nShowCmd));
}
