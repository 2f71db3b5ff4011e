// The device as the agent answers its program under Wine: every question through the stand-in's
// own libraries, attached to the image as that program, so that the state, the log, the RIL, the
// radio, the launches, the card, the boxes and the clock are the stand-in's own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "aygshell/menubar.h"
#include "channel/wire.h"

namespace agent {

// The program's side of a connection has gone: it ended, or cannot be reached.
class ProgramGone : public std::runtime_error {
 public:
  ProgramGone() : std::runtime_error("the program has gone") {}
};

// A question the agent cannot read: the program is not one of this device's.
class BadQuestion : public std::runtime_error {
 public:
  explicit BadQuestion(channel::Kind kind)
      : std::runtime_error("the program asked a question the device cannot read (" +
                           std::to_string(static_cast<unsigned>(kind)) + ")") {}
};

class Device {
 public:
  explicit Device(channel::User user);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The connections of the program's thread and of its callback thread, once both are open.
  void Connect(channel::Link& main, channel::Link& callbacks);

  // Answers a question of the program's thread, on the agent's thread, which is the program's as
  // the stand-in's libraries know it; throws BadQuestion for one it cannot read.
  channel::Writer AnswerMain(channel::Kind kind, channel::Reader& question);
  // Answers a question of the program's callback thread, asked inside a callback.
  channel::Writer AnswerCallback(channel::Kind kind, channel::Reader& question);

  // The code the program ended with, once it has said so.
  std::optional<int> ExitCode() const { return exitCode_; }
  // Whether the program only waits for messages between its questions: a window that serves
  // other programs, or a program that a person at a display drives. Such a program holds up no
  // driven clock while it waits.
  bool WaitsBetweenQuestions() const { return waitsBetween_; }

  // What the stand-in's libraries call back, sent on to the program.
  void RunTimer(UINT_PTR id, DWORD time);
  void RilResult(uint64_t client, DWORD code, HRESULT command, const void* data, DWORD size);
  void RilNotify(uint64_t client, DWORD code, const void* data, DWORD size);

 private:
  channel::Writer Clock(channel::Kind kind, channel::Reader& question);
  channel::Writer Files(channel::Kind kind, channel::Reader& question);
  channel::Writer Logged(channel::Kind kind, channel::Reader& question);
  channel::Writer Phone(channel::Kind kind, channel::Reader& question);
  channel::Writer Windows(channel::Kind kind, channel::Reader& question);
  channel::Writer Radio(channel::Kind kind, channel::Reader& question);
  channel::Writer MenuBar(channel::Reader& question);
  // Lets the device's clock pass a wait of the program's, which had set `seen` events when it last
  // looked at its own: the time left when the program woke it.
  channel::Writer WaitOnClock(DWORD milliseconds, uint32_t seen);
  void Wake();
  std::vector<uint8_t> CallBack(channel::Kind kind, const channel::Writer& question);

  channel::User user_;
  channel::Link* main_ = nullptr;
  channel::Link* callbacks_ = nullptr;
  std::mutex callbacksMutex_;  // the RIL's threads call back one at a time
  std::optional<int> exitCode_;
  bool waitsBetween_ = false;
  uint32_t woken_ = 0;  // counts the program's EventModify calls; read and written under the image's lock
  uint64_t nextClient_ = 1;
  std::map<uint64_t, HANDLE> clients_;  // the RIL's handles by the program's numbers for them
  // The menu bars of the program's dialogs, by the dialog's window.
  std::map<uint64_t, std::vector<aygshell::BarButton>> bars_;
};

}  // namespace agent
