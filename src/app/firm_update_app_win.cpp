#include "firm_update_app_win.h"

#include <commctrl.h>

#include "firm_update_dlg_win.h"
#include "resource_module_check_win.h"
#include "link/factory/transport_factory.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

CQZN900XAXCFirmUpdateApp::CQZN900XAXCFirmUpdateApp() {
    const std::wstring path = qzn::joinPath(qzn::getModuleDir(), L"QZN900XC_FirmUpdate.dll");
    // Loading as image-resource data would accept a module of any processor; one that Windows would
    // refuse as a library of this program counts as not loadable, and the program keeps its own texts.
    if (!qzn::isLoadableLibraryForThisProgram(path)) return;
    // As an image resource data file: nothing in the module runs, it only lends its resources.
    m_hResourceModule =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
}

bool CQZN900XAXCFirmUpdateApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LINK_CLASS};
    InitCommonControlsEx(&controls);

    // From here on the module, when present, is the only source of templates, icons and texts.
    if (m_hResourceModule != nullptr) qzn::setResourceModule(m_hResourceModule);

    // This system's transport: the maker's two libraries from beside the executable.
    qzn::UnitTransportFailure failure;
    const std::unique_ptr<qzn::UnitTransport> units = qzn::makeUnitTransport({}, failure);
    if (!units) {
        DoMessageBox(qzn::utf8ToWide(failure.reason), MB_OK | MB_ICONERROR);
        return false;
    }

    CQZN900XAXCFirmUpdateDlg dialog(*this, units->link(), *units->channel());
    dialog.DoModal();
    setMainWindow(nullptr);
    return false;  // the program ends with the dialog
}

int CQZN900XAXCFirmUpdateApp::DoMessageBox(const std::wstring& prompt, UINT type, UINT /*helpId*/) {
    return showMessageBox(qzn::loadResString(qzn::kTextCaption), prompt, type);
}
