#pragma once
// The setting command that both models answer.
#include <string>

#include "comlib/tcmd.h"

namespace com::orvek::QZN900XA {

// Recorded-data sending by FTP: switch, route, events and the file it sends.
class CmdRSUCP : public Tcmd {
public:
    CmdRSUCP();

    bool isSuccess() const override;

    virtual int getENABLE() const;
    virtual int getROUTE() const;
    // "EVT0" to "EVT8"; any other index gives an empty text.
    virtual std::string getEVT(int index) const;
    virtual std::string getSBJ() const;
    virtual std::string getTO1() const;
    virtual std::string getATTACH() const;
    virtual std::string getDIR() const;
    virtual std::string getFNAME() const;
};

}  // namespace com::orvek::QZN900XA
