#pragma once
// The main window: Update button, progress bar, status line, Close button and Version link. It is the
// update session's view and shows the step errors that the worker reports.
#include <windows.h>

#include <optional>
#include <string>

#include "dialog_application_win.h"
#include "message_map_win.h"
#include "modal_dialog_win.h"
#include "package/package_contents.h"
#include "package/update_control.h"
#include "platform/clock.h"
#include "link/command_channel.h"
#include "link/usb_serial_link.h"
#include "progress_bar_win.h"
#include "update_record_win.h"
#include "updater/update_context.h"
#include "updater/update_session.h"

class CQZN900XAXCFirmUpdateDlg : public qzn::ModalDialog, public qzn::UpdateView, public qzn::StepPrompt {
public:
    CQZN900XAXCFirmUpdateDlg(qzn::DialogApplication& app, qzn::UsbSerialLink& link,
                             qzn::CommandChannel& channel);
    ~CQZN900XAXCFirmUpdateDlg() override;

    // qzn::UpdateView
    void setStatusLine(const std::wstring& text) override;
    std::wstring statusLine() override;
    void setProgress(int percent) override;
    void setButtonsEnabled(bool enabled) override;
    void startProgressTimer() override;
    void stopProgressTimer() override;
    void pumpMessages() override;
    void showMessage(const std::wstring& text, qzn::MessageIcon icon) override;
    bool askYesNo(const std::wstring& text) override;

    // qzn::StepPrompt (called from the worker thread)
    void showStepError(const std::wstring& text) override;

protected:
    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    // Close (and Enter) and the hidden Cancel (and Escape) end the dialog only while no update runs.
    void OnOK() override;
    void OnCancel() override;

    qzn::MessageResult OnPaint();
    HICON OnQueryDragIcon();
    qzn::MessageResult OnTimer(UINT_PTR timerId);
    void OnBnClickedUpdate();
    LRESULT OnNMClickSyslinkVersion(NMHDR& header);
    LRESULT OnUpdateSucceeded(WPARAM wParam, LPARAM lParam);
    qzn::MessageResult OnClose();
    qzn::MessageResult OnSysCommand(WPARAM command);
    qzn::MessageResult OnQueryEndSession();
    qzn::MessageResult OnEndSession(bool ending);

    qzn::UpdateControl m_control;
    HICON m_hIcon = nullptr;
    qzn::ProgressBar m_progress;

private:
    std::wstring titleWithVersion() const;
    qzn::UpdateContext updateContext();
    // A worker writes the unit from the start of the progress timer until it stops: the session starts
    // the timer just before each sequence's worker and stops it once that worker has ended.
    void sequenceStarted();
    void sequenceEnded();

    qzn::DialogApplication& m_app;
    qzn::UsbSerialLink& m_link;
    qzn::CommandChannel& m_channel;
    qzn::SystemClock m_clock;
    std::wstring m_packageDir;
    // The package as read at start-up: the one every Update press sends and records.
    std::optional<qzn::PackageContents> m_package;
    std::string m_signerKeyId;  // the trusted key that signed the package; empty when none did
    // From the Update press until the result is settled (its last box closed): the window stays.
    bool m_updateInProgress = false;
    // Sequences started by the current Update press: the first is the firmware, the second the boot loader.
    int m_sequencesStarted = 0;
    bool m_workerRunning = false;
    // The record of the current Update press, from the press until its result is settled.
    std::optional<qzn::DialogUpdateRecord> m_record;
    qzn::UpdateCommandResult m_result;
};
