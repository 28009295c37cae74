#pragma once
// What every update step works with: the link library, the clock, the control file, the shared record,
// the package as it was read at the start, a way to show the few message boxes that the steps show themselves, how the
// session finds its unit, and, for one session among several, where its trace goes.
#include <string>

#include "package/package_contents.h"
#include "package/update_control.h"
#include "platform/clock.h"
#include "link/usb_serial_link.h"
#include "updater/update_status.h"

namespace qzn {

class LogSink;
class UnitLocator;

// Message boxes that the transfer and reboot steps show themselves (texts 1005, 1006, 1014): an OK box
// with the warning icon, possibly from the worker thread. Returns when the user has closed it.
class StepPrompt {
public:
    virtual ~StepPrompt() = default;
    virtual void showStepError(const std::wstring& text) = 0;
};

// How the transfer spends the pauses of its answer waits. Paused: each read that finds nothing is
// followed by the whole pause, as the dialog does. Prompt: the same waits, with the same limits, but an
// answer is read as soon as it has arrived instead of at the next pause's end.
enum class AnswerWait { Paused, Prompt };

struct UpdateContext {
    UsbSerialLink& link;
    Clock& clock;
    const UpdateControl& control;
    UpdateStatus& status;
    StepPrompt& prompt;
    // The package's files as read once at the start: the transfers send these images' bytes and never
    // open a file themselves. Null: no image can be sent.
    const PackageContents* package = nullptr;
    AnswerWait answerWait = AnswerWait::Paused;
    // How this session finds its unit (unit_locator.h). Null: the one unit on the bus, found as the
    // dialog finds it.
    UnitLocator* locator = nullptr;
    // Where this session's trace goes; null: the process's log channel.
    LogSink* trace = nullptr;
};

}  // namespace qzn
