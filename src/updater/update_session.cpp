// The Update command and the post-update hand-off, without window mechanics.
#include "updater/update_session.h"

#include <thread>

#include "platform/texts.h"
#include "updater/unit_locator.h"
#include "updater/update_steps.h"

namespace qzn {

namespace {

constexpr std::uint32_t kPollIntervalMs = 10;
// A re-check runs on the calling thread and no messages are pumped meanwhile, so a larger window
// would hold up the view for longer.
constexpr std::int32_t kRecheckWindowSeconds = 2;

std::wstring recheckQuestion() {
    return loadResString(kTextVersionNotConfirmed) + L"\n\n" + loadResString(kTextAskRecheck);
}

// With these codes the image has already been accepted and only the restart or the version check
// failed, so reading the unit again can still turn the result into a success.
bool isRecheckable(std::int32_t code) {
    return code == ERR_REBOOT_SEND || code == ERR_REBOOT_TIMEOUT || code == ERR_NO_FIRMWARE_VERSION ||
           code == ERR_FIRMWARE_VERSION;
}

// The codes of a failed block transfer; they select the text kTextUpdateFailedRetry, while other
// failures that cannot be re-checked get kTextUpdateFailed.
bool asksForUpdateAgain(std::int32_t code) {
    return code == ERR_SEND || code == ERR_NO_ANSWER || code == ERR_ANSWER_STATUS;
}

}  // namespace

// The session keeps references and the stop pointer, so all of them must outlive it. A null stop
// means that no stop is ever requested.
UpdateSession::UpdateSession(UpdateContext& ctx, UpdateView& view, Clock& pollClock, const std::atomic<bool>* stop)
    : m_ctx(ctx), m_view(view), m_pollClock(pollClock), m_stop(stop) {}

namespace {

// One sequence on a worker thread, the waiting loop, and the result presentation. Returns true when
// the command goes on (statusCode is 1000 again); result gets the final code and the text shown. A stop
// request (stopped) skips the re-check questions as if they were declined, and marks the result.
template <typename Stopped>
bool runUpdateWait(UpdateContext& ctx, UpdateView& view, Clock& pollClock, UpdateSequence sequence,
                   UpdateCommandResult& result, const Stopped& stopped) {
    UpdateStatus& status = ctx.status;
    // The firmware sequence had its bar set to 0 by runUpdateCommand; here the bar still stands at
    // 100 from that sequence.
    if (sequence == UpdateSequence::BootLoader) view.setProgress(0);
    view.startProgressTimer();
    view.sequenceStarting(sequence);
    // statusCode must already be STATUS_BUSY here: a final code left from before would end the
    // waiting loop on its first round. The worker uses ctx by reference, which holds because it is
    // joined before this function returns.
    std::thread worker([&ctx, sequence] {
        if (sequence == UpdateSequence::Firmware) {
            runFirmwareUpdate(ctx);
        } else {
            runBootLoaderUpdate(ctx);
        }
    });
    const std::wstring running =
        loadResString(sequence == UpdateSequence::Firmware ? kTextUpdating : kTextUpdatingBootLoader);
    view.setStatusLine(running);
    result.text = running;
    result.textNumber = sequence == UpdateSequence::Firmware ? kTextUpdating : kTextUpdatingBootLoader;

    const std::wstring restarting = loadResString(kTextRestarting);
    std::int32_t code = STATUS_BUSY;
    for (;;) {
        view.pumpMessages();
        pollClock.pollPause(kPollIntervalMs, status.statusCode, code);
        code = status.code();
        // Comparing with the line on show sets the text once, not on every round of the loop.
        if (code == STATUS_REBOOTING && view.statusLine() != restarting) {
            view.setStatusLine(restarting);
            result.text = restarting;
            result.textNumber = kTextRestarting;
        }
        // Both codes mean that the worker is still running. A good run reads 1000, then 1002, then
        // 0, and only the 0 leaves the loop.
        if (code != STATUS_BUSY && code != STATUS_REBOOTING) break;
    }
    // The worker's last action was writing that final code, so this does not wait.
    worker.join();

    view.stopProgressTimer();
    view.setButtonsEnabled(true);
    // The bar is filled after a failure too; the outcome is told by the texts.
    view.setProgress(100);
    result.statusCode = code;

    if (code >= 0) {
        // Prepares statusCode for the next sequence's waiting loop; the final code is kept in
        // result.
        status.statusCode.store(STATUS_BUSY);
        return true;
    }
    if (isRecheckable(code)) {
        const std::wstring question = recheckQuestion();
        // Another failed re-check leaves code as it was: after -17, a re-check that gives -21 asks
        // again, and declining then still reports -17.
        while (!stopped() && view.askYesNo(question)) {
            const std::int32_t again = readUnitInfo(ctx, kRecheckWindowSeconds);
            if (again == 0) {
                status.statusCode.store(STATUS_BUSY);
                result.statusCode = 0;
                return true;
            }
            // A second unit with this serial: no check can confirm this unit any more.
            if (again == ERR_SAME_SERIAL) {
                // This code is not recheckable, so the test below fails and the update ends with
                // the failure text and a warning.
                code = again;
                status.statusCode.store(code);
                result.statusCode = code;
                break;
            }
        }
    }
    // Reached with such a code when the user declined or a stop was requested. Without a stop the
    // outcome keeps its default, Failed.
    if (isRecheckable(code)) {
        if (stopped()) result.outcome = UpdateOutcome::Interrupted;
        result.text = loadResString(kTextVersionNotConfirmed);
        result.textNumber = kTextVersionNotConfirmed;
        view.setStatusLine(result.text);
        return false;
    }
    result.textNumber = asksForUpdateAgain(code) ? kTextUpdateFailedRetry : kTextUpdateFailed;
    result.text = formatCodeText(result.textNumber, code);
    view.setStatusLine(result.text);
    view.showMessage(result.text, MessageIcon::Warning);
    return false;
}

}  // namespace

// Runs the checks in a fixed order and returns at the first that refuses: discovery, power, gate.
// Only then come the wait request, the firmware and, if asked for, the boot loader. Whatever
// runUpdateWait returns false for is already described in result.
UpdateCommandResult UpdateSession::runUpdateCommand() {
    UpdateStatus& status = m_ctx.status;
    UpdateCommandResult result;
    m_view.setProgress(0);
    status.statusCode.store(STATUS_BUSY);

    const std::int32_t found = findUnit(m_ctx);
    if (found != 0) {
        // The value -2 is findUnit's own here and means several units; in a sequence the same
        // number is ERR_IMAGE_OPEN.
        result.outcome = found == -2 ? UpdateOutcome::SeveralUnits : UpdateOutcome::NoUnit;
        result.statusCode = found;
        result.textNumber = found == -2 ? kTextSeveralUnits : kTextNoUnit;
        result.text = loadResString(result.textNumber);
        if (found != -2) {
            if (auto why = unitLocator(m_ctx).notFoundText()) {
                // The locator's explanation replaces the stock text, and the number becomes 0
                // because it is not one of the numbered texts.
                result.text = std::move(*why);
                result.textNumber = 0;
            }
        }
        m_view.showMessage(result.text, MessageIcon::Information);
        return result;
    }
    if (m_ctx.control.powerCheck != 0) {
        const std::int32_t power = checkPowerSource(m_ctx);
        // A check that could not be completed refuses the update just as a low battery does; only
        // the text differs.
        if (power != 0) {
            result.outcome = UpdateOutcome::PowerRefused;
            result.statusCode = power;
            result.textNumber = power == ERR_BATTERY_LOW ? kTextPowerLow : kTextPowerUnknown;
            result.text = loadResString(result.textNumber);
            m_view.showMessage(result.text, MessageIcon::Information);
            return result;
        }
    }
    // Must stay ahead of sendWaitRequest, since a gate that ends the update promises a unit left
    // untouched.
    if (m_gate != nullptr) {
        if (auto stopped = m_gate->beforeTransfer(m_ctx)) {
            if (!stopped->text.empty()) m_view.showMessage(stopped->text, MessageIcon::Information);
            return *stopped;
        }
    }
    sendWaitRequest(m_ctx);  // only asks the unit to hold still; the update goes on whatever it answers

    const auto stopped = [this] { return stopRequested(); };
    const auto interrupted = [&result] {
        result.outcome = UpdateOutcome::Interrupted;
        return result;
    };
    if (stopped()) {
        result.statusCode = status.code();
        return interrupted();
    }
    m_view.setStatusLine(L"");
    m_view.setButtonsEnabled(false);
    // Keeps the progress timer from computing a percentage from the previous transfer's last
    // block.
    status.blockIndex.store(0);
    if (!runUpdateWait(m_ctx, m_view, m_pollClock, UpdateSequence::Firmware, result, stopped)) return result;
    // A stop during the firmware sequence takes effect here, after the unit has restarted and been
    // confirmed. The result is Interrupted with statusCode 0, whether or not a boot loader was
    // still due.
    if (stopped()) return interrupted();

    // Safe to read without a lock because the worker that wrote it has been joined.
    if (status.unitBootVersion == kBootLoaderAsksForUpdate) {
        m_view.setStatusLine(L"");
        m_view.setButtonsEnabled(false);
        status.blockIndex.store(0);
        if (!runUpdateWait(m_ctx, m_view, m_pollClock, UpdateSequence::BootLoader, result, stopped)) return result;
        result.bootLoaderUpdated = true;
        if (stopped()) return interrupted();
    }
    result.outcome = UpdateOutcome::Succeeded;
    return result;
}

// The answer stays empty if there is no check, a stop is requested, or a retry is declined. If
// check throws once, the user says Yes and it then returns true, the guidance text is shown and
// true is returned.
std::optional<bool> UpdateSession::runSettingsCheck(const SettingsCheck& check, std::wstring* shownText) {
    unitLocator(m_ctx).stepsOver();
    std::optional<bool> needGuidance;
    const std::wstring question = recheckQuestion();
    while (!stopRequested()) {
        try {
            if (check) needGuidance = check(m_ctx.status.unitSerial.load());
            m_view.setStatusLine(loadResString(kTextUpdateSucceeded));
            break;
        } catch (...) {
            // Whatever went wrong, the user only decides whether to try again.
            if (stopRequested() || !m_view.askYesNo(question)) break;
        }
    }
    // An empty answer counts as no guidance needed, so the plain success text is shown, after a
    // stop as well.
    const std::wstring text = loadResString(needGuidance.value_or(false) ? kTextSettingsGuidance : kTextUpdateSucceeded);
    m_view.showMessage(text, MessageIcon::Information);
    if (shownText) *shownText = text;
    return needGuidance;
}

}  // namespace qzn
