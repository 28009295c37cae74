#pragma once
// The setting commands of the QZN900XC that the settings guidance check reads.
#include <string>

#include "comlib/models/qzn900xa_commands.h"
#include "comlib/tcmd.h"

namespace com::orvek::QZN900XC {

// Current-value sending: switch, route, interval and the mail or file it sends.
class CmdRCURP : public Tcmd {
public:
    CmdRCURP();

    bool isSuccess() const override;

    virtual int getENABLE() const;
    virtual int getROUTE() const;
    virtual int getINT() const;
    virtual std::string getSBJ() const;
    virtual std::string getTO1() const;
    virtual std::string getATTACH() const;
    virtual std::string getDIR() const;
    virtual std::string getFNAME() const;
    virtual int getBIND() const;
};

// Network servers: FTP, HTTP(S) and time servers. FTPPW is the unit's FTP password: hand it on, never
// log or show it.
class CmdRNSRV : public Tcmd {
public:
    CmdRNSRV();

    bool isSuccess() const override;

    virtual std::string getFTPSV() const;
    virtual std::string getFTPID() const;
    virtual std::string getFTPPW() const;
    virtual int getFTPPT() const;
    virtual int getPASV() const;
    virtual std::string getHTTPSV() const;
    virtual std::string getHTTPPATH() const;
    virtual int getHTTPPT() const;
    virtual int getHTTPS() const;
    // Interval of the unit's HTTP(S) communication; 1 or more means it is on.
    virtual int getHTTPINT() const;
    virtual std::string getSNTP1() const;
    virtual std::string getSNTP2() const;
};

// The same command as the QZN900XA's.
class CmdRSUCP : public QZN900XA::CmdRSUCP {
public:
    using QZN900XA::CmdRSUCP::CmdRSUCP;
};

// Warning sending: switch, interval, route and up to four receivers.
class CmdRWARP : public Tcmd {
public:
    CmdRWARP();

    bool isSuccess() const override;

    virtual int getENABLE() const;
    virtual int getINT() const;
    virtual int getROUTE() const;
    virtual int getEXT() const;
    virtual std::string getTO1() const;
    virtual std::string getTO2() const;
    virtual std::string getTO3() const;
    virtual std::string getTO4() const;
    virtual int getFN1() const;
    virtual int getFN2() const;
    virtual int getFN3() const;
    virtual int getFN4() const;
    virtual std::string getBODY() const;
};

}  // namespace com::orvek::QZN900XC
