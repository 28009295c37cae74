#pragma once
// Which unit holds which port while several update sessions run side by side.
//
// A session holds the port its unit was found on until the unit is asked to restart, after which the
// unit may come back on any port, also on one another unit had before. A search for a unit looks only
// at ports that no other session holds, and at each port one search at a time. So no port is ever opened
// twice, and no search ever puts a request between a session and its unit while they are in an exchange.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qzn {

// A serial number as the unit writes it (SER, hexadecimal) in the form in which two are compared: upper
// case, without leading zeros ("0012abcd" and "12ABCD" are one unit). Empty for an empty text.
std::wstring serialKey(std::wstring_view serial);

class UnitPorts {
public:
    // The unit with this serial key was found on port; the port is now its session's (and the one it
    // held before is free).
    void hold(std::int32_t port, const std::wstring& key);
    // A search for the unit with this key may look at port: no other session holds it and no other search
    // is looking at it. Each true is followed by one endLook.
    bool beginLook(std::int32_t port, const std::wstring& key);
    // Whether another search is looking at port, which no session holds: its look ends within one
    // unit-information exchange.
    bool lookedAtByAnother(std::int32_t port, const std::wstring& key) const;
    // answered: the key of the unit that answered there (empty: none did). When it is the looker's own,
    // the port is now held for it.
    void endLook(std::int32_t port, const std::wstring& key, const std::wstring& answered);
    // The port held for this key; 0 when none.
    std::int32_t heldBy(const std::wstring& key) const;
    // Where the unit with this key is to be looked for first: the port held for it, else the port where it
    // answered last (to any search: a restarted unit most often comes back where it was); 0 when none.
    std::int32_t lastSeen(const std::wstring& key) const;
    // The unit with this key leaves its port: it restarts, or its session is over.
    void release(const std::wstring& key);

private:
    mutable std::mutex m_mutex;
    std::map<std::int32_t, std::wstring> m_holders;
    std::map<std::int32_t, std::wstring> m_lookers;
    std::map<std::wstring, std::int32_t> m_seen;
};

// Where a session's unit was when the session found it: its port and, where the link can tell, the place
// where it is plugged in (portPlace). A unit is taken back after its restart only at its home: at the
// same place, or, where the link tells no place, on the same port (docs/unit-identity.md).
struct UnitHome {
    std::int32_t port = 0;
    std::string place;  // empty: the link could not tell
};

// A unit that answered with the serial number of a session's unit away from that unit's home: two units
// with one serial number, which no search can tell apart.
struct SameSerialSighting {
    std::wstring serial;  // as the other unit wrote it
    UnitHome home;        // where the session's unit was found
    UnitHome other;       // where the other unit answered
};

// What an update session needs to know when it is one of several: whose unit it updates, where it was
// found, and the ports the sessions share.
struct UnitAmongSeveral {
    std::wstring serial;  // SER as the unit wrote it
    UnitPorts& ports;
    UnitHome home;
    // The first unit seen with this serial away from home, at any search of the session: from then on
    // no unit is this one.
    std::optional<SameSerialSighting> sameSerial;
    // The session's first search found the unit: every later search asks every free port, also while the
    // unit holds its own (a re-check of a unit that was never restarted).
    bool found = false;
    std::wstring key() const { return serialKey(serial); }
};

}  // namespace qzn
