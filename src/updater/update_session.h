#pragma once
// The Update command and the post-update hand-off, without window mechanics: shared by the dialog and
// the headless updater. The view is what each of them shows.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/outcome.h"
#include "platform/clock.h"
#include "updater/update_context.h"

namespace qzn {

enum class MessageIcon { Information, Warning, Question };

enum class UpdateSequence { Firmware, BootLoader };

class UpdateView {
public:
    virtual ~UpdateView() = default;
    virtual void setStatusLine(const std::wstring& text) = 0;
    virtual std::wstring statusLine() = 0;
    virtual void setProgress(int percent) = 0;           // progress bar, 0 to 100
    virtual void setButtonsEnabled(bool enabled) = 0;    // the Update and Close buttons
    virtual void startProgressTimer() = 0;               // every second: progressPercent(blockIndex, blockCount)
    virtual void stopProgressTimer() = 0;
    virtual void pumpMessages() = 0;                     // dispatch what is waiting; called every 10 ms while a sequence runs
    virtual void showMessage(const std::wstring& text, MessageIcon icon) = 0;  // OK box
    virtual bool askYesNo(const std::wstring& text) = 0;                     // question icon; true = Yes
    // Before the worker of a sequence starts (the headless updater names the sequence in its progress).
    virtual void sequenceStarting(UpdateSequence) {}
};

// The Update command ends Succeeded, Failed, NoUnit, SeveralUnits, PowerRefused or Interrupted: a stop was
// requested, and the command stopped before going further (statusCode is the final code of the sequence
// that ran last, or 1000 when none ran); or, ended by a TransferGate before anything was written,
// OlderPackage (a unit newer than the package) or Planned (a dry run).
using UpdateOutcome = Outcome;

struct UpdateCommandResult {
    UpdateOutcome outcome = UpdateOutcome::Failed;
    // Final code of the last sequence that ran (0 after a success), or the discovery / power check result.
    std::int32_t statusCode = 0;
    bool bootLoaderUpdated = false;
    std::wstring text;  // the last text shown (message box or status line)
    unsigned textNumber = 0;  // its number among the dialog's texts; 0 when none was shown
};

// The boot-loader version with which a unit asks for its boot loader to be rewritten: the update then
// writes the boot loader first, and the command line's report says why it did.
inline constexpr wchar_t kBootLoaderAsksForUpdate[] = L"00.00.00";

// Looks at the unit once it is found and its power is checked, before any request that changes it (the
// wait request, the first block): the command line stops there for a package older than the unit and
// for a dry run. The dialog has none.
class TransferGate {
public:
    virtual ~TransferGate() = default;
    // Nothing: the update goes on. Otherwise the result the update ends with, the unit untouched.
    virtual std::optional<UpdateCommandResult> beforeTransfer(const UpdateContext& ctx) = 0;
};

// Answers whether the settings guidance is to be shown for the unit with this serial number; throws
// when the check cannot be completed.
using SettingsCheck = std::function<bool(std::uint32_t serial)>;

class UpdateSession {
public:
    // pollClock paces the 10 ms waiting loop; the steps use ctx.clock. Tests give the steps a virtual
    // clock and the loop a real one, so that polling does not move the unit's time.
    //
    // stop, when given, asks the session to stop: once it reads true, the session starts nothing further
    // (no sequence, no version re-check, no settings check) but never cuts a running sequence short, since
    // a unit left between its transfer and its restart may not start again. It is read, never written,
    // and may be set from any thread or a signal handler.
    UpdateSession(UpdateContext& ctx, UpdateView& view, Clock& pollClock, const std::atomic<bool>* stop = nullptr);

    // The Update button: discovery, power check, wait request, the normal sequence on a worker thread,
    // the result presentation and, when the unit asks for it, the boot-loader sequence. Succeeded means
    // the caller hands off to runSettingsCheck (the dialog posts message 1025).
    UpdateCommandResult runUpdateCommand();

    // The hand-off after a successful update: runs check (retry question on any throw), sets the status
    // line and shows text 503 or 1004. Returns the check's answer (needGuidance), or nothing when the
    // check never completed (the user declined a retry, or there is no check): text 1004 is shown then.
    // A stop request ends it as a declined retry does, without asking (and without a check at all when
    // it was made before).
    std::optional<bool> runSettingsCheck(const SettingsCheck& check, std::wstring* shownText = nullptr);

    // The gate runUpdateCommand passes before the transfer; null: none.
    void setTransferGate(TransferGate* gate) { m_gate = gate; }

private:
    bool stopRequested() const { return m_stop != nullptr && m_stop->load(); }

    UpdateContext& m_ctx;
    UpdateView& m_view;
    Clock& m_pollClock;
    const std::atomic<bool>* m_stop;
    TransferGate* m_gate = nullptr;
};

}  // namespace qzn
