// The agent's answers to its program: the phone's own calls made through the stand-in's libraries
// on the program's behalf, the device's clock and waits, and the log's lines for the desktop calls
// that Wine made, in the stand-in's words.
#include "device.h"

#include <aygshell.h>
#include <bthutil.h>
#include <notify.h>
#include <ril.h>
#include <shellapi.h>

#include <algorithm>
#include <span>

#include "coredll/calls.h"
#include "coredll/driven_dialog.h"
#include "device/kernel/kernel.h"
#include "device/log.h"
#include "dialog.h"
#include "sender.h"
#include "widcomm/stack.h"

namespace agent {
namespace {

using channel::Kind;

// The one device of this agent, which the stand-in's callbacks reach.
Device* theDevice = nullptr;

// The periods that the desktop's timers take, in milliseconds.
constexpr int64_t kShortestRealPeriod = 10;
constexpr int64_t kLongestRealPeriod = 0x7FFFFFFF;

namespace logged = device::logged;

std::string LogString(const std::optional<std::u16string>& text) {
  return text ? device::LogQuote(*text) : std::string(logged::kNone);
}

// A call's answer as the log shows it: " -> ANSWER".
std::string Answered(std::string_view answer) { return std::string(logged::kArrow) + std::string(answer); }

// A box's owner as the log names it: by its class, and the program's dialog by the class that the
// phone's dialog manager gives it, as the device names the program's windows; "none" for none.
std::string OwnerName(const std::optional<std::u16string>& className) {
  if (!className) return std::string(logged::kNone);
  return *className == u"#32770" ? "Dialog" : device::ToUtf8(*className);
}

// The button of a box's answer, as the log names it.
device::BoxButton ButtonOf(int answer) {
  if (answer == IDYES) return device::BoxButton::Yes;
  if (answer == IDNO) return device::BoxButton::No;
  return device::BoxButton::Ok;
}

// A caller's string as the stand-in's calls take it: a pointer, or none.
const WCHAR* Pointer(const std::optional<std::u16string>& text) { return text ? text->c_str() : nullptr; }

void CALLBACK ForwardTimer(HWND, UINT, UINT_PTR id, DWORD time) { theDevice->RunTimer(id, time); }

void CALLBACK ForwardResult(DWORD code, HRESULT command, const void* data, DWORD size, DWORD client) {
  theDevice->RilResult(client, code, command, data, size);
}

void CALLBACK ForwardNotify(DWORD code, const void* data, DWORD size, DWORD client) {
  theDevice->RilNotify(client, code, data, size);
}

// The answer of a call that is done or not, with the stand-in's last error for it.
channel::Writer Outcome(bool done) {
  channel::Writer answer;
  answer.Flag(done).U32(GetLastError());
  return answer;
}

void Check(const channel::Reader& question, Kind kind) {
  if (!question.Ok()) throw BadQuestion(kind);
}

SYSTEMTIME ReadTime(channel::Reader& question) {
  SYSTEMTIME time{};
  WORD* fields[] = {&time.wYear, &time.wMonth,  &time.wDayOfWeek, &time.wDay,
                    &time.wHour, &time.wMinute, &time.wSecond,    &time.wMilliseconds};
  for (WORD* field : fields) *field = static_cast<WORD>(question.U32());
  return time;
}

}  // namespace

Device::Device(channel::User user) : user_(user), waitsBetween_(user == channel::User::Display) { theDevice = this; }

Device::~Device() { theDevice = nullptr; }

void Device::Connect(channel::Link& main, channel::Link& callbacks) {
  main_ = &main;
  callbacks_ = &callbacks;
}

std::vector<uint8_t> Device::CallBack(Kind kind, const channel::Writer& question) {
  auto answer = main_->Call(kind, question);
  if (!answer) throw ProgramGone();
  return std::move(*answer);
}

channel::Writer Device::AnswerMain(Kind kind, channel::Reader& question) {
  switch (kind) {
    case Kind::Exit:
      exitCode_ = question.I32();
      Check(question, kind);
      return {};
    case Kind::Complain:
    case Kind::GetLocalTime:
    case Kind::Wait:
    case Kind::Woken:
    case Kind::SetTimer:
      return Clock(kind, question);
    case Kind::OpenFile:
    case Kind::DeleteFile:
    case Kind::MoveFile:
    case Kind::GetFileAttributes:
      return Files(kind, question);
    case Kind::CreateEvent:
    case Kind::SetCursor:
    case Kind::FindWindow:
    case Kind::SetForeground:
    case Kind::Sending:
    case Kind::SendMessage:
      return Logged(kind, question);
    case Kind::MessageBox:
    case Kind::RunDialog:
    case Kind::ShowsWindow:
    case Kind::SHCreateMenuBar:
    case Kind::SHInitDialog:
      return Windows(kind, question);
    case Kind::RilInitialize:
    case Kind::RilGetCellTowerInfo:
    case Kind::RilDeinitialize:
    case Kind::BthSetMode:
    case Kind::BthGetMode:
    case Kind::TrayMessage:
      return Radio(kind, question);
    case Kind::CeRunAppAtTime:
    case Kind::CeRunAppAtEvent:
    case Kind::DeleteAndRenameFile:
    case Kind::SHCreateShortcut:
    case Kind::SHGetSpecialFolderPath:
      return Phone(kind, question);
    default:
      throw BadQuestion(kind);
  }
}

// A callback of the program asks only what it may ask off its thread: it sets its events, reads
// the clock and complains.
channel::Writer Device::AnswerCallback(Kind kind, channel::Reader& question) {
  switch (kind) {
    case Kind::Woken:
    case Kind::GetLocalTime:
    case Kind::Complain:
      return Clock(kind, question);
    default:
      throw BadQuestion(kind);
  }
}

channel::Writer Device::Clock(Kind kind, channel::Reader& question) {
  channel::Writer answer;
  switch (kind) {
    case Kind::Complain: {
      const std::u16string text = question.Text();
      Check(question, kind);
      device::Complain(device::ToUtf8(text));
      return answer;
    }
    case Kind::GetLocalTime: {
      Check(question, kind);
      SYSTEMTIME now{};
      ::GetLocalTime(&now);
      for (WORD field :
           {now.wYear, now.wMonth, now.wDayOfWeek, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds}) {
        answer.U32(field);
      }
      return answer;
    }
    case Kind::Wait: {
      const DWORD milliseconds = question.U32();
      const uint32_t seen = question.U32();
      Check(question, kind);
      return WaitOnClock(milliseconds, seen);
    }
    case Kind::Woken:
      Check(question, kind);
      Wake();
      return answer;
    case Kind::SetTimer: {
      const UINT_PTR id = question.U64();
      const UINT elapse = question.U32();
      Check(question, kind);
      const UINT_PTR timer = ::SetTimer(nullptr, id, elapse, ForwardTimer);
      // The period in real time, for a Wine timer that beats by itself (a person's program).
      const auto real = device::Program::CurrentImage().Clock().RealDuration(std::chrono::milliseconds(elapse));
      const auto period = std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(real).count(),
                                              kShortestRealPeriod, kLongestRealPeriod);
      answer.U64(timer).U32(static_cast<uint32_t>(period));
      return answer;
    }
    default:
      throw BadQuestion(kind);
  }
}

channel::Writer Device::WaitOnClock(DWORD milliseconds, uint32_t seen) {
  const device::Image& image = device::Program::CurrentImage();
  device::Kernel& kernel = device::Program::CurrentKernel();
  device::Kernel::Held held(kernel.Lock());
  const device::DeviceTime deadline = image.Now() + std::chrono::milliseconds(milliseconds);
  // The program counts the events it sets as the device counts their news: only news of one set
  // after its look ends the wait.
  const bool woken = kernel.Await(held, deadline, [&] { return static_cast<int32_t>(woken_ - seen) > 0; });
  const auto left = std::max<int64_t>((deadline - image.Now()).count(), 0);
  channel::Writer answer;
  answer.Flag(woken).U32(static_cast<uint32_t>(woken ? left : 0));
  return answer;
}

void Device::Wake() {
  device::Kernel& kernel = device::Program::CurrentKernel();
  device::Kernel::Held held(kernel.Lock());
  ++woken_;
  kernel.Notify(held);
}

// A file call that Wine has made: the stand-in's line for it, and the last error that a failure
// leaves, which the device may give as one other code. A folder of the storage card, which Wine
// holds as any other folder of the image's drive, is marked as the phone marks a mounted file
// system's.
channel::Writer Device::Files(Kind kind, channel::Reader& question) {
  std::string line;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  switch (kind) {
    case Kind::OpenFile: {
      const auto file = question.MaybeText();
      const auto mode = question.MaybeText();
      line = "_wfopen " + LogString(file) + " " + LogString(mode) + Answered(question.Flag() ? "ok" : logged::kNone);
      break;
    }
    case Kind::DeleteFile: {
      const auto file = question.MaybeText();
      const bool deleted = question.Flag();
      const bool open = question.Flag();
      line = "DeleteFileW " + LogString(file) + (deleted ? "" : Answered(logged::kFailed)) +
             (open ? " (the file is open)" : "");
      break;
    }
    case Kind::MoveFile: {
      const auto from = question.MaybeText();
      const auto to = question.MaybeText();
      line = "MoveFileW " + LogString(from) + " " + LogString(to) + (question.Flag() ? "" : Answered(logged::kFailed));
      break;
    }
    case Kind::GetFileAttributes: {
      const auto file = question.MaybeText();
      attributes = question.U32();
      if (file && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          device::Image::OnCard(*file)) {
        attributes |= FILE_ATTRIBUTE_TEMPORARY;
      }
      line = "GetFileAttributesW " + LogString(file) +
             Answered(attributes == INVALID_FILE_ATTRIBUTES ? std::string(logged::kFailed)
                                                            : coredll::LogFlags(attributes));
      break;
    }
    default:
      throw BadQuestion(kind);
  }
  const DWORD error = question.U32();
  Check(question, kind);
  device::Log(line);
  channel::Writer answer;
  answer.U32(error == ERROR_SUCCESS ? error : coredll::UndocumentedError(error));
  if (kind == Kind::GetFileAttributes) answer.U32(attributes);
  return answer;
}

channel::Writer Device::Logged(Kind kind, channel::Reader& question) {
  std::string line;
  switch (kind) {
    case Kind::CreateEvent: {
      const auto name = question.MaybeText();
      const uint32_t outcome = question.U32();
      const std::string answer = outcome == 0 ? Answered(logged::kFailed) : outcome == 2 ? Answered("exists") : "";
      line = "CreateEventW " + LogString(name) + answer;
      break;
    }
    case Kind::SetCursor: {
      const bool wait = question.Flag();
      Check(question, kind);
      // The stand-in's cursor logs itself.
      ::SetCursor(wait ? ::LoadCursorW(nullptr, IDC_WAIT) : nullptr);
      return {};
    }
    case Kind::FindWindow: {
      const auto className = question.MaybeText();
      const auto title = question.MaybeText();
      line = "FindWindowW " + LogString(className) + " " + LogString(title) +
             Answered(question.Flag() ? "found" : logged::kNone);
      break;
    }
    case Kind::SetForeground: {
      const std::u16string className = question.Text();
      line = "SetForegroundWindow " + device::LogQuote(className) + " " + device::LogQuote(question.Text());
      break;
    }
    case Kind::SendMessage: {
      const std::u16string className = question.Text();
      const std::u16string name = question.Text();
      const uint32_t message = question.U32();
      const int64_t answer = question.I64();
      line = std::string(logged::kSendMessage) + " " + device::ToUtf8(className) + " " +
             (name.empty() ? std::to_string(message) : device::LogQuote(name)) + Answered(std::to_string(answer));
      Check(question, kind);
      device::Log(line);
      EndSending(device::Program::CurrentImage());
      return {};
    }
    case Kind::Sending:
      Check(question, kind);
      BeginSending(device::Program::CurrentImage());
      return {};
    default:
      throw BadQuestion(kind);
  }
  Check(question, kind);
  device::Log(line);
  return {};
}

channel::Writer Device::Windows(Kind kind, channel::Reader& question) {
  channel::Writer answer;
  switch (kind) {
    case Kind::MessageBox: {
      const std::string owner = OwnerName(question.MaybeText());
      const auto text = question.MaybeText();
      const auto caption = question.MaybeText();
      const UINT type = question.U32();
      const bool answered = question.Flag();
      const int given = question.I32();
      Check(question, kind);
      if (answered) {
        // A person at the display answered Wine's box: its lines, as the stand-in's person's.
        device::Log(device::FormatBoxUp(
            {device::ToUtf8(caption.value_or(u"")), device::ToUtf8(text.value_or(u"")), coredll::BoxButtonsOf(type)}));
        device::Log(device::FormatBoxAnswer({ButtonOf(given), device::Answerer::Screen, std::nullopt}));
        device::Log(std::string(logged::kMessageBox) + " " + owner + " " + LogString(text) + " " +
                    LogString(caption) + " " + coredll::LogFlags(type) + Answered(std::to_string(given)));
        answer.I32(given);
      } else {
        answer.I32(coredll::ShowMessageBox(owner, Pointer(text), Pointer(caption), type));
      }
      return answer;
    }
    case Kind::RunDialog: {
      const uint64_t window = question.U64();
      Check(question, kind);
      const auto bar = bars_.find(window);
      WineDialog dialog(*main_, bar == bars_.end() ? nullptr : &bar->second);
      coredll::DriveDialog(dialog);
      return answer;
    }
    case Kind::ShowsWindow: {
      const std::u16string className = question.Text();
      const std::u16string title = question.Text();
      Check(question, kind);
      device::Program::CurrentKernel().AddWindow(className, title, false);
      waitsBetween_ = true;
      return answer;
    }
    case Kind::SHCreateMenuBar:
      return MenuBar(question);
    case Kind::SHInitDialog: {
      const bool given = question.Flag();
      SHINITDLGINFO info{};
      const bool isWindow = given && question.Flag();
      if (given) {
        info.dwMask = question.U32();
        info.dwFlags = question.U32();
      }
      Check(question, kind);
      return Outcome(aygshell::InitDialog(given ? &info : nullptr, isWindow) != FALSE);
    }
    default:
      throw BadQuestion(kind);
  }
}

channel::Writer Device::MenuBar(channel::Reader& question) {
  const bool given = question.Flag();
  SHMENUBARINFO info{};
  uint64_t parent = 0;
  bool parentIsWindow = false;
  bool parentIsDialog = false;
  bool ownModule = false;
  std::optional<std::vector<uint8_t>> data;
  if (given) {
    info.cbSize = question.Flag() ? sizeof(SHMENUBARINFO) : 0;
    parent = question.U64();
    parentIsWindow = question.Flag();
    parentIsDialog = question.Flag();
    ownModule = question.Flag();
    info.dwFlags = question.U32();
    info.nToolBarId = question.U32();
    info.nBmpId = question.I32();
    info.cBmpImages = question.I32();
    if (question.Flag()) data = question.Bytes();
  }
  Check(question, Kind::SHCreateMenuBar);
  std::optional<std::vector<aygshell::BarButton>> buttons;
  if (given) {
    const auto bytes = data ? std::optional(std::as_bytes(std::span(*data))) : std::nullopt;
    // The bar's strings are the program's, in its resources under Wine.
    buttons =
        aygshell::ReadMenuBar(info, parentIsWindow, ownModule, bytes, [&](UINT id) -> std::optional<std::u16string> {
          channel::Writer load;
          load.U32(id);
          const std::vector<uint8_t> loaded = CallBack(Kind::LoadString, load);
          channel::Reader reader(loaded);
          const bool found = reader.Flag();
          std::u16string text = reader.Text();
          if (!found || !reader.Ok()) return std::nullopt;
          return text;
        });
  }
  // A bar belongs below a dialog: any other window has no place for it.
  if (buttons && !parentIsDialog) {
    SetLastError(ERROR_INVALID_PARAMETER);
    buttons.reset();
  }
  if (buttons) bars_[parent] = *buttons;
  aygshell::LogMenuBar(given ? &info : nullptr, buttons.has_value());
  return Outcome(buttons.has_value());
}

channel::Writer Device::Radio(Kind kind, channel::Reader& question) {
  channel::Writer answer;
  switch (kind) {
    case Kind::RilInitialize: {
      const DWORD index = question.U32();
      const bool result = question.Flag();
      const bool notify = question.Flag();
      const DWORD classes = question.U32();
      const bool handle = question.Flag();
      Check(question, kind);
      // The program's number for the client is its handle, and the stand-in's callbacks' parameter.
      const uint64_t number = nextClient_++;
      HRIL client = nullptr;
      const HRESULT initialized =
          ::RIL_Initialize(index, result ? ForwardResult : nullptr, notify ? ForwardNotify : nullptr, classes,
                           static_cast<DWORD>(number), handle ? &client : nullptr);
      // A driver that still waits for its radio gives a handle too (S_FALSE), which its client
      // releases as any other.
      if (initialized >= 0) clients_[number] = client;
      answer.I32(initialized).U64(number);
      return answer;
    }
    case Kind::RilGetCellTowerInfo:
    case Kind::RilDeinitialize: {
      const uint64_t number = question.U64();
      Check(question, kind);
      // A number the device gave no client is no handle of the RIL's.
      const auto client = clients_.find(number);
      const HRIL handle = client == clients_.end() ? nullptr : client->second;
      if (kind == Kind::RilGetCellTowerInfo) {
        answer.I32(::RIL_GetCellTowerInfo(handle));
      } else {
        answer.I32(::RIL_Deinitialize(handle));
        if (client != clients_.end()) clients_.erase(client);
      }
      return answer;
    }
    case Kind::BthSetMode: {
      const DWORD mode = question.U32();
      Check(question, kind);
      answer.I32(::BthSetMode(mode));
      return answer;
    }
    case Kind::BthGetMode: {
      const bool given = question.Flag();
      Check(question, kind);
      DWORD mode = 0;
      answer.I32(::BthGetMode(given ? &mode : nullptr)).U32(mode);
      return answer;
    }
    case Kind::TrayMessage: {
      const uint32_t which = question.U32();
      Check(question, kind);
      if (which >= std::size(widcomm::kMessageNames)) throw BadQuestion(kind);
      // The sender is the program whose message the tray's window answers.
      answer.I64(widcomm::Answer(static_cast<widcomm::StackMessage>(which), Sender(device::Program::CurrentImage())));
      return answer;
    }
    default:
      throw BadQuestion(kind);
  }
}

channel::Writer Device::Phone(Kind kind, channel::Reader& question) {
  switch (kind) {
    case Kind::CeRunAppAtTime: {
      const auto program = question.MaybeText();
      const bool timed = question.Flag();
      SYSTEMTIME time = timed ? ReadTime(question) : SYSTEMTIME{};
      Check(question, kind);
      return Outcome(::CeRunAppAtTime(Pointer(program), timed ? &time : nullptr) != FALSE);
    }
    case Kind::CeRunAppAtEvent: {
      const auto program = question.MaybeText();
      const LONG event = question.I32();
      Check(question, kind);
      return Outcome(::CeRunAppAtEvent(Pointer(program), event) != FALSE);
    }
    case Kind::DeleteAndRenameFile: {
      const auto destination = question.MaybeText();
      const auto source = question.MaybeText();
      Check(question, kind);
      return Outcome(::DeleteAndRenameFile(Pointer(destination), Pointer(source)) != FALSE);
    }
    case Kind::SHCreateShortcut: {
      auto shortcut = question.MaybeText();
      auto target = question.MaybeText();
      Check(question, kind);
      return Outcome(::SHCreateShortcut(shortcut ? shortcut->data() : nullptr, target ? target->data() : nullptr) !=
                     FALSE);
    }
    case Kind::SHGetSpecialFolderPath: {
      const bool buffer = question.Flag();
      const int folder = question.I32();
      const bool create = question.Flag();
      Check(question, kind);
      WCHAR path[MAX_PATH] = {};
      const bool done = ::SHGetSpecialFolderPath(nullptr, buffer ? path : nullptr, folder, create) != FALSE;
      channel::Writer answer = Outcome(done);
      answer.Text(done ? std::u16string(path) : std::u16string());
      return answer;
    }
    default:
      throw BadQuestion(kind);
  }
}

void Device::RunTimer(UINT_PTR id, DWORD time) {
  channel::Writer question;
  question.U64(id).U32(time);
  CallBack(Kind::RunTimer, question);
}

void Device::RilResult(uint64_t client, DWORD code, HRESULT command, const void* data, DWORD size) {
  channel::Writer question;
  question.U64(client).U32(code).I32(command).Flag(data).Bytes(data, data ? size : 0);
  // A program that has gone takes no more answers; its agent ends as it sees so on its own thread.
  const std::lock_guard hold(callbacksMutex_);
  callbacks_->Call(Kind::RilResult, question);
}

void Device::RilNotify(uint64_t client, DWORD code, const void* data, DWORD size) {
  channel::Writer question;
  question.U64(client).U32(code).Flag(data).Bytes(data, data ? size : 0);
  const std::lock_guard hold(callbacksMutex_);
  callbacks_->Call(Kind::RilNotify, question);
}

}  // namespace agent
