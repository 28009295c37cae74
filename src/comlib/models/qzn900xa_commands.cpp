/*
 * Reads the answer of the RSUCP command from its received parameters. The getters never report a
 * bad field: a number that is absent or malformed reads as 0, an absent text as empty.
 */
#include "comlib/models/qzn900xa_commands.h"

#include "comlib/models/field_readers.h"

namespace com::orvek::QZN900XA {

CmdRSUCP::CmdRSUCP() : Tcmd("RSUCP") {}

bool CmdRSUCP::isSuccess() const { return isStatusSuccess(m_statusFirst, m_statusSecond); }

int CmdRSUCP::getENABLE() const { return intField(m_rprms, "ENABLE"); }
int CmdRSUCP::getROUTE() const { return intField(m_rprms, "ROUTE"); }

std::string CmdRSUCP::getEVT(int index) const {
    // Keeps the lookup to the keys EVT0 to EVT8; index 3 reads "EVT3".
    if (index < 0 || index > 8) return "";
    return textField(m_rprms, "EVT" + std::to_string(index));
}

std::string CmdRSUCP::getSBJ() const { return textField(m_rprms, "SBJ"); }
std::string CmdRSUCP::getTO1() const { return textField(m_rprms, "TO1"); }
std::string CmdRSUCP::getATTACH() const { return textField(m_rprms, "ATTACH"); }
std::string CmdRSUCP::getDIR() const { return textField(m_rprms, "DIR"); }
std::string CmdRSUCP::getFNAME() const { return textField(m_rprms, "FNAME"); }

}  // namespace com::orvek::QZN900XA
