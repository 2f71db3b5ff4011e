// aygshell.dll for the desktop: the menu bar and full-screen dialogs are the phone's shell's.
// The device reads the bar's data, as the phone's shell does, and keeps its buttons for the
// dialog's user (`menu`, `show`); the desktop has no shell to draw it. A dialog is already drawn
// as Wine's dialog manager lays it out.
#include "device/device.h"

namespace {

// The bar's data as the program's resources hold it; none when they have no such data.
std::optional<std::vector<uint8_t>> BarData(HINSTANCE module, UINT id) {
  const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  const HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return std::nullopt;
  const auto* first = static_cast<const uint8_t*>(bytes);
  return std::vector<uint8_t>(first, first + SizeofResource(module, resource));
}

// The device asks for the buttons' strings, as the phone's shell loads them from the program.
channel::Writer OnLoadString(channel::Reader& question) {
  const UINT id = question.U32();
  WCHAR text[256];
  const int length = question.Ok() ? LoadStringW(GetModuleHandleW(nullptr), id, text, ARRAYSIZE(text)) : 0;
  channel::Writer answer;
  answer.Flag(length > 0)
      .Text(length > 0 ? std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length)) : u"");
  return answer;
}

// A bar belongs below a dialog of the program's own; Wine's dialogs are of the class #32770.
bool IsOwnDialog(HWND window) {
  WCHAR name[16];
  DWORD process = 0;
  return IsWindow(window) && GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId() &&
         GetClassNameW(window, name, ARRAYSIZE(name)) != 0 && lstrcmpW(name, L"#32770") == 0;
}

}  // namespace

extern "C" {

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi) {
  desktop::AnswerWith(channel::Kind::LoadString, OnLoadString);
  channel::Writer question;
  question.Flag(pmbi);
  if (pmbi) {
    const auto data = BarData(pmbi->hInstRes, pmbi->nToolBarId);
    question.Flag(pmbi->cbSize == sizeof(SHMENUBARINFO))
        .U64(reinterpret_cast<uintptr_t>(pmbi->hwndParent))
        .Flag(IsWindow(pmbi->hwndParent))
        .Flag(IsOwnDialog(pmbi->hwndParent))
        .Flag(pmbi->hInstRes == GetModuleHandleW(nullptr))
        .U32(pmbi->dwFlags)
        .U32(pmbi->nToolBarId)
        .I32(pmbi->nBmpId)
        .I32(pmbi->cBmpImages)
        .Flag(data.has_value());
    if (data) question.Bytes(data->data(), data->size());
  }
  return desktop::Outcome(desktop::Ask(channel::Kind::SHCreateMenuBar, question));
}

BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi) {
  channel::Writer question;
  question.Flag(pshidi);
  if (pshidi) question.Flag(IsWindow(pshidi->hDlg)).U32(pshidi->dwMask).U32(pshidi->dwFlags);
  return desktop::Outcome(desktop::Ask(channel::Kind::SHInitDialog, question));
}

}  // extern "C"
