#pragma once
// The driver's commands. Each returns the process exit code: 0 done, 1 not found or timed out.
#include <string>
#include <vector>

namespace driver {

using Args = std::vector<std::wstring>;

int waitDialog(const Args& args);
int printCaption(const Args& args);
int printStatus(const Args& args);
int printProgress(const Args& args);
int printButtons(const Args& args);
int printControl(const Args& args);
int printDialogShown(const Args& args);
int clickControl(const Args& args);
int clickVersionLink(const Args& args);
int pressEscape(const Args& args);
int waitMessageBox(const Args& args);
int answerMessageBox(const Args& args);
int watchUntilMessageBox(const Args& args);
int waitGone(const Args& args);
int postClose(const Args& args);
int postSysClose(const Args& args);
int postCommand(const Args& args);
int queryEndSession(const Args& args);
int endSession(const Args& args);

}  // namespace driver
