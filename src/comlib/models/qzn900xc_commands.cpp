/*
 * Gives typed access to the answers of three setting commands, RCURP, RNSRV and RWARP. Their
 * getters look the field up in m_rprms at the time of the call and keep no copy, so they follow
 * whatever was last parsed or merged there. Success is judged apart from the fields, from the two
 * status numbers.
 */
#include "comlib/models/qzn900xc_commands.h"

#include "comlib/models/field_readers.h"

namespace com::orvek::QZN900XC {

CmdRCURP::CmdRCURP() : Tcmd("RCURP") {}
// Status 2 and 0 combine to 2 * 10000 + 0 = 20000, which is success; 2 and 1 give 20001, which is
// not.
bool CmdRCURP::isSuccess() const { return isStatusSuccess(m_statusFirst, m_statusSecond); }
int CmdRCURP::getENABLE() const { return intField(m_rprms, "ENABLE"); }
int CmdRCURP::getROUTE() const { return intField(m_rprms, "ROUTE"); }
// A 0 may be the unit's own value or stand for an absent or malformed field; the getter does not
// tell these apart.
int CmdRCURP::getINT() const { return intField(m_rprms, "INT"); }
std::string CmdRCURP::getSBJ() const { return textField(m_rprms, "SBJ"); }
std::string CmdRCURP::getTO1() const { return textField(m_rprms, "TO1"); }
std::string CmdRCURP::getATTACH() const { return textField(m_rprms, "ATTACH"); }
std::string CmdRCURP::getDIR() const { return textField(m_rprms, "DIR"); }
std::string CmdRCURP::getFNAME() const { return textField(m_rprms, "FNAME"); }
int CmdRCURP::getBIND() const { return intField(m_rprms, "BIND"); }

CmdRNSRV::CmdRNSRV() : Tcmd("RNSRV") {}
bool CmdRNSRV::isSuccess() const { return isStatusSuccess(m_statusFirst, m_statusSecond); }
// The key must match the answer's field name exactly. A misspelled one raises no error and just
// reads as empty text, or as 0 in the number getters.
std::string CmdRNSRV::getFTPSV() const { return textField(m_rprms, "FTPSV"); }
std::string CmdRNSRV::getFTPID() const { return textField(m_rprms, "FTPID"); }
std::string CmdRNSRV::getFTPPW() const { return textField(m_rprms, "FTPPW"); }
// The field arrives as decimal text, so the characters "21" give the number 21.
int CmdRNSRV::getFTPPT() const { return intField(m_rprms, "FTPPT"); }
int CmdRNSRV::getPASV() const { return intField(m_rprms, "PASV"); }
std::string CmdRNSRV::getHTTPSV() const { return textField(m_rprms, "HTTPSV"); }
std::string CmdRNSRV::getHTTPPATH() const { return textField(m_rprms, "HTTPPATH"); }
int CmdRNSRV::getHTTPPT() const { return intField(m_rprms, "HTTPPT"); }
int CmdRNSRV::getHTTPS() const { return intField(m_rprms, "HTTPS"); }
int CmdRNSRV::getHTTPINT() const { return intField(m_rprms, "HTTPINT"); }
std::string CmdRNSRV::getSNTP1() const { return textField(m_rprms, "SNTP1"); }
std::string CmdRNSRV::getSNTP2() const { return textField(m_rprms, "SNTP2"); }

CmdRWARP::CmdRWARP() : Tcmd("RWARP") {}
bool CmdRWARP::isSuccess() const { return isStatusSuccess(m_statusFirst, m_statusSecond); }
int CmdRWARP::getENABLE() const { return intField(m_rprms, "ENABLE"); }
int CmdRWARP::getINT() const { return intField(m_rprms, "INT"); }
int CmdRWARP::getROUTE() const { return intField(m_rprms, "ROUTE"); }
int CmdRWARP::getEXT() const { return intField(m_rprms, "EXT"); }
std::string CmdRWARP::getTO1() const { return textField(m_rprms, "TO1"); }
std::string CmdRWARP::getTO2() const { return textField(m_rprms, "TO2"); }
std::string CmdRWARP::getTO3() const { return textField(m_rprms, "TO3"); }
std::string CmdRWARP::getTO4() const { return textField(m_rprms, "TO4"); }
// FN1 to FN4 are read as numbers, unlike TO1 to TO4: an absent FN1 gives 0, an absent TO1 an empty
// text.
int CmdRWARP::getFN1() const { return intField(m_rprms, "FN1"); }
int CmdRWARP::getFN2() const { return intField(m_rprms, "FN2"); }
int CmdRWARP::getFN3() const { return intField(m_rprms, "FN3"); }
int CmdRWARP::getFN4() const { return intField(m_rprms, "FN4"); }
std::string CmdRWARP::getBODY() const { return textField(m_rprms, "BODY"); }

}  // namespace com::orvek::QZN900XC
