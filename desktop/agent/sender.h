// The program whose message a window of another program answers under Wine. Wine delivers the
// message and tells the window nothing of its sender, which the stand-in's kernel tells the window
// (Kernel::MessageSender) and the log names ("radio on -> off for Tamrisk.exe[12]"). So the agents
// of an image's programs say it beside Wine's delivery: a sender's agent holds the image's one
// sending slot, which names its program's start, from before the message goes until its answer
// has come; the receiver's agent reads the slot as it answers. One message between the image's
// programs is on its way at a time, as a window answers one at a time anyway.
#pragma once

#include <optional>

#include "device/device.h"
#include "device/log.h"

namespace agent {

// Waits until no other program's message is on its way, and takes the slot for this program's.
void BeginSending(const device::Image& image);
// Gives the slot back once the answer has come.
void EndSending(const device::Image& image);
// The program whose message is on its way; nullopt when none is (a sender that runs no program).
std::optional<device::LoggedProcess> Sender(const device::Image& image);

}  // namespace agent
