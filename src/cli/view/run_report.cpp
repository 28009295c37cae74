#include "cli/view/run_report.h"

#include "updater/update_status.h"

namespace qzn::cli {

namespace {

struct Words {
    const wchar_t* unit;
    const wchar_t* noSerial;
    const wchar_t* firmware;
    const wchar_t* notThePackages;  // firmware V, not the package's P
    const wchar_t* noFirmwareVersion;
    const wchar_t* bootLoaderRewritten;
    const wchar_t* bootLoaderNotConfirmed;
    const wchar_t* bootLoaderAsked;
    const wchar_t* bootLoaderUnchanged;
    const wchar_t* separator;
};

const Words kEnglish{L"Unit ",
                     L"(no serial)",
                     L"firmware ",
                     L", not the package's ",
                     L"no firmware version",
                     L"boot loader rewritten, now ",
                     L"boot loader rewritten but reports %s, not the package's ",
                     L"boot loader not rewritten although the unit asks for it",
                     L"boot loader %s, not rewritten",
                     L"; "};
const Words kJapanese{L"本体 ",
                      L"（シリアル番号なし）",
                      L"ファームウェア ",
                      L"（パッケージは ",
                      L"ファームウェアのバージョン不明",
                      L"Boot Loader 書き換え済み ",
                      L"Boot Loader は書き換えたが %s（パッケージは ",
                      L"Boot Loader は未書き換え（本体が書き換えを求めています）",
                      L"Boot Loader %s（書き換えなし）",
                      L"、"};

std::wstring withValue(const wchar_t* pattern, const std::wstring& value) {
    std::wstring text = pattern;
    const auto at = text.find(L"%s");
    if (at != std::wstring::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

std::optional<std::wstring> unitSummaryLine(const RunSummary& s, const UpdateControl& control,
                                            TextLanguage language) {
    // The serial alone is what the search read: the unit said nothing of itself during the run.
    if (s.unitFirmwareVersion.empty() && s.unitBootVersion.empty()) return std::nullopt;
    const bool japanese = language == TextLanguage::Japanese;
    const Words& w = japanese ? kJapanese : kEnglish;
    const std::wstring close = japanese ? L"）" : L"";

    std::wstring line = w.unit + (s.unitSerial.empty() ? std::wstring(w.noSerial) : s.unitSerial) + L": ";
    if (s.unitFirmwareVersion.empty()) {
        line += w.noFirmwareVersion;
    } else {
        // old → new when the unit said its version before the update too and it changed
        const std::wstring& before = s.unitFirmwareVersionBefore;
        line += w.firmware + (before.empty() || before == s.unitFirmwareVersion ? L"" : before + L" → ") +
                s.unitFirmwareVersion;
        if (s.unitFirmwareVersion != control.firmwareVersion) line += w.notThePackages + control.firmwareVersion + close;
    }
    line += w.separator;
    if (s.bootLoaderUpdated) {
        line += w.bootLoaderRewritten + s.unitBootVersion;
    } else if (s.statusCode == ERR_BOOT_LOADER_CHECK) {
        line += withValue(w.bootLoaderNotConfirmed, s.unitBootVersion) + control.bootLoaderVersion + close;
    } else if (s.unitBootVersion == kBootLoaderAsksForUpdate) {
        line += w.bootLoaderAsked;
    } else {
        line += withValue(w.bootLoaderUnchanged, s.unitBootVersion);
    }
    return line;
}

std::wstring settingsNotCheckedText(TextLanguage language) {
    return language == TextLanguage::Japanese
               ? L"この環境にはコマンド通信のライブラリがないため、本体の送信設定（FTP・HTTP(S)）は確認していません。"
               : L"The unit's sending settings (FTP, HTTP(S)) were not checked: this system has no command channel.";
}

std::optional<std::wstring> interruptedStateText(std::int32_t commandCode, const RunSummary& s,
                                                 TextLanguage language) {
    const bool japanese = language == TextLanguage::Japanese;
    if (commandCode == STATUS_BUSY) {
        return japanese ? L"アップデートを始める前に中断しました。本体は変更されていません。"
                        : L"Stopped before the update began: the unit is unchanged.";
    }
    if (commandCode != STATUS_OK || s.needGuidance.has_value()) return std::nullopt;
    if (!s.bootLoaderUpdated && s.unitBootVersion == kBootLoaderAsksForUpdate) {
        return japanese ? L"ファームウェアの更新後に中断しました。本体が求める Boot Loader の書き換えは行っていません。"
                          L"もう一度アップデートしてください。"
                        : L"Stopped after the firmware update: the boot loader, which the unit asks for, was not "
                          L"rewritten. Update again.";
    }
    return japanese ? L"アップデート後に中断しました。ファームウェアは更新され、確認済みです。設定の確認は行っていません。"
                    : L"Stopped after the update: the firmware is updated and confirmed; the settings were not checked.";
}

}  // namespace qzn::cli
