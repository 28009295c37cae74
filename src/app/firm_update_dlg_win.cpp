#include "firm_update_dlg_win.h"

#include <commctrl.h>

#include <filesystem>

#include "comlib/settings_guidance.h"
#include "log/log_channel.h"
#include "package/package_signature.h"
#include "package/package_sums.h"
#include "package/trusted_keys.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "resource_ids.h"
#include "resource_source_win.h"
#include "updater/update_status.h"

namespace {

constexpr wchar_t kCopyrightNotice[] = L"Copyright (C) Orvek Co., Ltd. All rights reserved.";

UINT iconStyle(qzn::MessageIcon icon) {
    switch (icon) {
        case qzn::MessageIcon::Information:
            return MB_ICONINFORMATION;
        case qzn::MessageIcon::Question:
            return MB_ICONQUESTION;
        case qzn::MessageIcon::Warning:
            break;
    }
    return 0;  // an OK box without an icon gets the warning icon from the application
}

}  // namespace

CQZN900XAXCFirmUpdateDlg::CQZN900XAXCFirmUpdateDlg(qzn::DialogApplication& app, qzn::UsbSerialLink& link,
                                                   qzn::CommandChannel& channel)
    : ModalDialog(IDD_QZN900XAXC_FIRMUPDATE_DIALOG), m_app(app), m_link(link), m_channel(channel) {
    m_hIcon = LoadIconW(qzn::currentResourceInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME));

    qzn::MessageMap& map = messageMap();
    map.onMessage(WM_PAINT, [this](WPARAM, LPARAM) { return OnPaint(); });
    map.onMessage(WM_QUERYDRAGICON,
                  [this](WPARAM, LPARAM) { return qzn::MessageResult{reinterpret_cast<LRESULT>(OnQueryDragIcon())}; });
    map.onCommand(IDC_BUTTON_UPDATE, BN_CLICKED, [this] { OnBnClickedUpdate(); });
    map.onMessage(WM_TIMER, [this](WPARAM wParam, LPARAM) { return OnTimer(wParam); });
    map.onNotify(IDC_SYSLINK_VERSION, NM_CLICK, [this](NMHDR& header) { return OnNMClickSyslinkVersion(header); });
    map.onNotify(IDC_SYSLINK_VERSION, NM_RETURN, [this](NMHDR& header) { return OnNMClickSyslinkVersion(header); });
    map.onMessage(WM_UPDATE_SUCCEEDED,
                  [this](WPARAM wParam, LPARAM lParam) { return qzn::MessageResult{OnUpdateSucceeded(wParam, lParam)}; });
    map.onMessage(WM_CLOSE, [this](WPARAM, LPARAM) { return OnClose(); });
    map.onMessage(WM_SYSCOMMAND, [this](WPARAM wParam, LPARAM) { return OnSysCommand(wParam); });
    map.onMessage(WM_QUERYENDSESSION, [this](WPARAM, LPARAM) { return OnQueryEndSession(); });
    map.onMessage(WM_ENDSESSION, [this](WPARAM wParam, LPARAM) { return OnEndSession(wParam != FALSE); });
}

CQZN900XAXCFirmUpdateDlg::~CQZN900XAXCFirmUpdateDlg() = default;

void CQZN900XAXCFirmUpdateDlg::DoDataExchange() { m_progress.attach(item(IDC_PROGRESS)); }

BOOL CQZN900XAXCFirmUpdateDlg::OnInitDialog() {
    ModalDialog::OnInitDialog();
    m_app.setMainWindow(hwnd());

    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_packageDir = qzn::getModuleDir();
    qzn::enableLogIfViewerPresent(m_packageDir);

    // The package is read once, here, images included: what SHA256SUMS vouches for, what the records name
    // and what every Update press sends are these bytes, whatever becomes of the files meanwhile. An
    // image that cannot be read is told when its transfer starts (text 1005 or 1014), as before.
    m_package.emplace(m_packageDir);
    if (qzn::readControlFile(*m_package, m_control) < 0) {
        m_app.DoMessageBox(qzn::loadResString(qzn::kTextBadControlFile), MB_OK | MB_ICONINFORMATION);
        ExitProcess(0);  // before the window was ever shown
    }
    qzn::readImages(*m_package, m_control);
    // Once the station trusts a key, only a package signed by one of them is written to a unit.
    const qzn::SignatureCheck signature = qzn::checkPackageSignature(*m_package, qzn::trustedKeysFolder(std::nullopt));
    if (!signature.passes()) {
        const std::wstring reason = qzn::utf8ToWide(qzn::signatureReason(signature));
        qzn::writeLog(reason);
        const std::wstring file = qzn::fromFsPath(qzn::toFsPath(signature.file).filename());
        m_app.DoMessageBox(qzn::formatNameText(qzn::kTextSignatureRefused, file) + L"\n" + reason, MB_OK | MB_ICONINFORMATION);
        ExitProcess(0);
    }
    m_signerKeyId = signature.verdict == qzn::SignatureVerdict::Verified ? signature.keyId : std::string();
    // A package with SHA256SUMS is taken only when it proves itself whole: a copy damaged on its way
    // would otherwise be written to the unit with every block's check passing.
    const qzn::SumsCheck sums = qzn::checkPackageSums(*m_package, m_control);
    if (!sums.passes()) {
        qzn::writeLog(qzn::utf8ToWide(qzn::sumsReason(sums)));
        m_app.DoMessageBox(qzn::formatNameText(qzn::kTextPackageNotWhole, qzn::ansiToWide(sums.file)),
                           MB_OK | MB_ICONINFORMATION);
        ExitProcess(0);
    }

    setWindowText(titleWithVersion());
    m_progress.setRange(0, 100);

    const bool isXA = m_control.title.find(L"QZN900XA") != std::wstring::npos;
    setStatusLine(qzn::loadResString(isXA ? qzn::kTextInstructionXA : qzn::kTextInstructionXC));
    return TRUE;
}

std::wstring CQZN900XAXCFirmUpdateDlg::titleWithVersion() const {
    return m_control.title + L"(" + m_control.firmwareVersion + L")";
}

qzn::MessageResult CQZN900XAXCFirmUpdateDlg::OnPaint() {
    if (!IsIconic(hwnd())) return std::nullopt;  // the dialog paints itself
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd(), &paint);
    SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(hwnd(), &client);
    const int left = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int top = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    if (m_hIcon != nullptr) DrawIcon(dc, left, top, m_hIcon);
    EndPaint(hwnd(), &paint);
    return 0;
}

HICON CQZN900XAXCFirmUpdateDlg::OnQueryDragIcon() { return m_hIcon; }

qzn::MessageResult CQZN900XAXCFirmUpdateDlg::OnTimer(UINT_PTR timerId) {
    if (timerId == PROGRESS_TIMER_ID) {
        const qzn::UpdateStatus& status = qzn::updateStatus();
        m_progress.setPos(qzn::progressPercent(status.blockIndex.load(), status.blockCount.load()));
    }
    return std::nullopt;  // and on to the default handling
}

LRESULT CQZN900XAXCFirmUpdateDlg::OnNMClickSyslinkVersion(NMHDR&) {
    m_app.DoMessageBox(titleWithVersion() + L"\n\n" + kCopyrightNotice, MB_OK | MB_ICONINFORMATION);
    return 0;
}

qzn::UpdateContext CQZN900XAXCFirmUpdateDlg::updateContext() {
    return qzn::UpdateContext{m_link, m_clock, m_control, qzn::updateStatus(), *this, &*m_package};
}

void CQZN900XAXCFirmUpdateDlg::OnBnClickedUpdate() {
    m_updateInProgress = true;
    m_sequencesStarted = 0;
    qzn::updateStatus().tally.reset();
    m_record.emplace(*m_package, m_control, m_signerKeyId, m_clock);
    qzn::UpdateContext context = updateContext();
    qzn::UpdateSession session(context, *this, m_clock);
    const qzn::UpdateCommandResult result = session.runUpdateCommand();
    m_result = result;
    if (result.outcome == qzn::UpdateOutcome::Succeeded &&
        // Handled from the dialog's own loop once this handler has returned; the result is settled there.
        PostMessageW(hwnd(), WM_UPDATE_SUCCEEDED, static_cast<WPARAM>(qzn::updateStatus().portNumber.load()), 0)) {
        return;
    }
    m_record->finish(result, qzn::updateStatus(), result.textNumber, result.text);
    m_record.reset();
    m_updateInProgress = false;
}

LRESULT CQZN900XAXCFirmUpdateDlg::OnUpdateSucceeded(WPARAM, LPARAM) {
    qzn::UpdateContext context = updateContext();
    qzn::UpdateSession session(context, *this, m_clock);
    std::wstring shown;
    const std::optional<bool> needGuidance =
        session.runSettingsCheck(com::orvek::settingsGuidanceCheck(&m_channel, m_clock), &shown);
    if (m_record) {
        m_record->finish(m_result, qzn::updateStatus(),
                         needGuidance.value_or(false) ? qzn::kTextSettingsGuidance : qzn::kTextUpdateSucceeded, shown);
        m_record.reset();
    }
    m_updateInProgress = false;
    return 0;
}

void CQZN900XAXCFirmUpdateDlg::OnOK() {
    if (!m_updateInProgress) ModalDialog::OnOK();
}

void CQZN900XAXCFirmUpdateDlg::OnCancel() {
    if (!m_updateInProgress) ModalDialog::OnCancel();
}

qzn::MessageResult CQZN900XAXCFirmUpdateDlg::OnClose() {
    if (m_updateInProgress) return 0;  // ignored: closing now would cut the update short
    return std::nullopt;               // the dialog's default: Cancel, which ends it
}

qzn::MessageResult CQZN900XAXCFirmUpdateDlg::OnSysCommand(WPARAM command) {
    // Alt+F4 and the task bar's Close arrive as SC_CLOSE; the low four bits are the system's own.
    if (m_updateInProgress && (command & 0xFFF0) == SC_CLOSE) return 0;
    return std::nullopt;
}

qzn::MessageResult CQZN900XAXCFirmUpdateDlg::OnQueryEndSession() {
    if (!m_workerRunning) return std::nullopt;
    qzn::writeLog(L"QueryEndSession refused: the unit is being written");
    return FALSE;
}

// Reached while a worker runs only when the session ends in spite of the refusal (a forced shutdown).
// The process may end as soon as this returns, so it returns only once the worker has written its
// final code: the worker never runs on in an ending process, and the unit is never left halfway by
// us. Messages are pumped meanwhile, so that a box the worker shows can still appear.
qzn::MessageResult CQZN900XAXCFirmUpdateDlg::OnEndSession(bool ending) {
    if (!ending || !m_workerRunning) return std::nullopt;
    qzn::writeLog(L"EndSession: waiting for the update to end");
    const qzn::UpdateStatus& status = qzn::updateStatus();
    for (;;) {
        const std::int32_t code = status.code();
        if (code != qzn::STATUS_BUSY && code != qzn::STATUS_REBOOTING) break;
        pumpMessages();
        Sleep(10);
    }
    qzn::writeLogF("EndSession: the update has ended (code=%d)", static_cast<int>(status.code()));
    return 0;
}

void CQZN900XAXCFirmUpdateDlg::sequenceStarted() {
    ++m_sequencesStarted;
    m_workerRunning = true;
    // Shown by the system to a user who logs off or shuts down meanwhile.
    const std::wstring reason =
        qzn::loadResString(m_sequencesStarted > 1 ? qzn::kTextUpdatingBootLoader : qzn::kTextUpdating);
    qzn::writeLog(L"ShutdownBlockReasonCreate " + reason);
    // Without the reason the session end is still refused; the system then names no reason.
    if (!ShutdownBlockReasonCreate(hwnd(), reason.c_str())) {
        qzn::writeLogF("ShutdownBlockReasonCreate Error(%lu)", GetLastError());
    }
}

void CQZN900XAXCFirmUpdateDlg::sequenceEnded() {
    m_workerRunning = false;
    ShutdownBlockReasonDestroy(hwnd());
    qzn::writeLog(L"ShutdownBlockReasonDestroy");
}

void CQZN900XAXCFirmUpdateDlg::setStatusLine(const std::wstring& text) { setItemText(IDC_STATIC_STATUS, text); }

std::wstring CQZN900XAXCFirmUpdateDlg::statusLine() { return itemText(IDC_STATIC_STATUS); }

void CQZN900XAXCFirmUpdateDlg::setProgress(int percent) { m_progress.setPos(percent); }

void CQZN900XAXCFirmUpdateDlg::setButtonsEnabled(bool enabled) {
    enableItem(IDC_BUTTON_UPDATE, enabled);
    enableItem(IDOK, enabled);
}

void CQZN900XAXCFirmUpdateDlg::startProgressTimer() {
    sequenceStarted();
    SetTimer(hwnd(), PROGRESS_TIMER_ID, 1000, nullptr);
}

void CQZN900XAXCFirmUpdateDlg::stopProgressTimer() {
    KillTimer(hwnd(), PROGRESS_TIMER_ID);
    sequenceEnded();
}

void CQZN900XAXCFirmUpdateDlg::pumpMessages() {
    // Without IsDialogMessage: Tab, Enter and Escape do nothing while a sequence runs.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));  // for the dialog's own loop
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void CQZN900XAXCFirmUpdateDlg::showMessage(const std::wstring& text, qzn::MessageIcon icon) {
    m_app.DoMessageBox(text, MB_OK | iconStyle(icon));
}

bool CQZN900XAXCFirmUpdateDlg::askYesNo(const std::wstring& text) {
    return m_app.DoMessageBox(text, MB_YESNO) == IDYES;
}

void CQZN900XAXCFirmUpdateDlg::showStepError(const std::wstring& text) { m_app.DoMessageBox(text, MB_OK); }
