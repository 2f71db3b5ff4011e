// bthutil.dll for the desktop: the Bluetooth utility library, whose radio is the device's. The
// programs import its two calls by ordinal alone, as the phone's library exports them
// (bthutil.def).
#include "device/device.h"

extern "C" {

int WINAPI BthSetMode(DWORD dwMode) {
  channel::Writer question;
  question.U32(dwMode);
  const std::vector<uint8_t> answer = desktop::Ask(channel::Kind::BthSetMode, question);
  channel::Reader reader(answer);
  return reader.I32();
}

// A mode the device cannot read leaves the caller's word as it was.
int WINAPI BthGetMode(DWORD* pdwMode) {
  channel::Writer question;
  question.Flag(pdwMode);
  const std::vector<uint8_t> answer = desktop::Ask(channel::Kind::BthGetMode, question);
  channel::Reader reader(answer);
  const int result = reader.I32();
  const DWORD mode = reader.U32();
  if (result == ERROR_SUCCESS && pdwMode) *pdwMode = mode;
  return result;
}

}  // extern "C"
