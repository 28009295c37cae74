#pragma once
// A command named by a short command word that sends named parameters and receives named parameters and
// a two-number status, both ways in a T-frame.
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <picojson.h>

#include "comlib/icmd.h"
#include "comlib/tcmd_prms.h"

namespace com::orvek {

// Offsets of a frame's payload: its first byte and just behind its last.
using PayloadRange = std::pair<int, int>;

class Tcmd : public Icmd {
public:
    explicit Tcmd(std::string name);

    // Empties the received parameters and the status; the request parameters stay for a repeat.
    void reset() override;
    // The type "2" request: name ":" then each sent parameter in key order.
    Bytes makeFrame(State state) override;
    // Reads one answer into m_rprms and the status; throws ComLibException (codes 1 to 4).
    void parseFrame(State state, std::span<const std::uint8_t> answer) override;

    virtual std::string getName() const;
    // {"cmd": name, "sprms": {...}, "rprms": {...}}, each value as an array of byte numbers.
    virtual picojson::value toJson() const;
    // Merges such a description into the command; 0 or a failure code, never throws a ComLibException.
    virtual int fromJson(const picojson::value& json);

    // Checks a received T-frame and gives its payload range; throws makeError(1 to 7). Reads nothing
    // outside frame, whatever lengths it declares.
    static PayloadRange extractTcmdPrmsFrame(std::span<const std::uint8_t> frame, const ErrorFactory& makeError);
    // Splits the payload into the command name and the parameters; throws makeError(1 to 7).
    static void parseTcmdPrmsFrame(std::span<const std::uint8_t> frame, PayloadRange range, std::string& name,
                                   TcmdPrms& prms, const ErrorFactory& makeError);

    TcmdPrms m_sprms;
    TcmdPrms m_rprms;
    std::string m_name;
    std::uint16_t m_statusFirst = 0;
    std::uint16_t m_statusSecond = 0;
};

}  // namespace com::orvek
