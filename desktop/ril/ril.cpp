// ril.dll for the desktop: the radio interface layer is the device's. Each call asks the device,
// which answers from its cell and its RIL's mode and delay, as the stand-in's RIL does, and the
// device's answers come back on the program's callback thread, which calls the client's
// callbacks with them.
#include <map>

#include "device/device.h"

namespace {

struct Client {
  RILRESULTCALLBACK result = nullptr;
  RILNOTIFYCALLBACK notify = nullptr;
  DWORD param = 0;
};

desktop::Mutex mutex;
// The clients by the device's number for them, which is also their handle.
std::map<uint64_t, Client> clients;

Client ClientOf(uint64_t number) {
  std::lock_guard hold(mutex);
  const auto found = clients.find(number);
  return found == clients.end() ? Client{} : found->second;
}

// The device's answers and notifications for a client that is still open.
channel::Writer OnResult(channel::Reader& answer) {
  const uint64_t number = answer.U64();
  const DWORD code = answer.U32();
  const HRESULT command = answer.I32();
  const bool hasData = answer.Flag();
  const std::vector<uint8_t> data = answer.Bytes();
  if (const Client client = ClientOf(number); client.result && answer.Ok()) {
    client.result(code, command, hasData ? data.data() : nullptr, static_cast<DWORD>(data.size()), client.param);
  }
  return {};
}

channel::Writer OnNotify(channel::Reader& notice) {
  const uint64_t number = notice.U64();
  const DWORD code = notice.U32();
  const bool hasData = notice.Flag();
  const std::vector<uint8_t> data = notice.Bytes();
  if (const Client client = ClientOf(number); client.notify && notice.Ok()) {
    client.notify(code, hasData ? data.data() : nullptr, static_cast<DWORD>(data.size()), client.param);
  }
  return {};
}

// Set on the program's thread, before the first client can be answered.
void AnswerTheDevice() {
  static bool answering = false;
  if (std::exchange(answering, true)) return;
  desktop::AnswerWith(channel::Kind::RilResult, OnResult);
  desktop::AnswerWith(channel::Kind::RilNotify, OnNotify);
}

uint64_t NumberOf(HRIL handle) { return reinterpret_cast<uintptr_t>(handle); }

HRESULT AskForResult(channel::Kind kind, const channel::Writer& question) {
  const std::vector<uint8_t> answer = desktop::Ask(kind, question);
  channel::Reader reader(answer);
  return reader.I32();
}

}  // namespace

extern "C" {

HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                              DWORD dwNotificationClasses, DWORD dwParam, HRIL* lphRil) {
  AnswerTheDevice();
  channel::Writer question;
  question.U32(dwIndex).Flag(pfnResult).Flag(pfnNotify).U32(dwNotificationClasses).Flag(lphRil);
  // The client is in the table before the device knows it, so that no answer of its is lost.
  std::unique_lock hold(mutex);
  const std::vector<uint8_t> answer = desktop::Ask(channel::Kind::RilInitialize, question);
  channel::Reader reader(answer);
  const HRESULT result = reader.I32();
  const uint64_t number = reader.U64();
  // Not ready (S_FALSE) is a success that gives a handle too.
  if (result >= 0 && lphRil) {
    clients[number] = Client{pfnResult, pfnNotify, dwParam};
    *lphRil = reinterpret_cast<HRIL>(static_cast<uintptr_t>(number));
  }
  return result;
}

HRESULT WINAPI RIL_GetCellTowerInfo(HRIL hRil) {
  channel::Writer question;
  question.U64(NumberOf(hRil));
  return AskForResult(channel::Kind::RilGetCellTowerInfo, question);
}

// The device sends nothing more for the client once this returns.
HRESULT WINAPI RIL_Deinitialize(HRIL hRil) {
  channel::Writer question;
  question.U64(NumberOf(hRil));
  const HRESULT result = AskForResult(channel::Kind::RilDeinitialize, question);
  std::lock_guard hold(mutex);
  clients.erase(NumberOf(hRil));
  return result;
}

}  // extern "C"
