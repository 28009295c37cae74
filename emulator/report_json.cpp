/*
 * Writes a Report as indented JSON text: toJson() walks the units, has small helpers turn images
 * and counters into finished JSON values, and puts the results under a root object beside the
 * protocol errors. The helpers share no state and work on copies, so the report stays unchanged.
 * picojson keeps an object's members in a sorted map, so they come out by name and not in the
 * order of the assignments here.
 */
#include <picojson.h>

#include "emulator/report.h"

namespace qzn::emu {
namespace {

// Takes a double so that int and 32-bit counts convert here; given an int directly,
// picojson::value could not choose between its bool and double constructors.
picojson::value number(double v) {
    return picojson::value(v);
}

picojson::value image(const ImageReport& r) {
    picojson::object o;
    o["size"] = number(r.size);
    // Measured on the stored bytes, while size is a field of its own, so the two can differ.
    o["receivedSize"] = number(static_cast<double>(r.bytes.size()));
    o["sha256"] = picojson::value(r.sha256);
    o["blocksAccepted"] = number(r.blocksAccepted);
    o["blocksRefused"] = number(r.blocksRefused);
    o["complete"] = picojson::value(r.complete);
    o["imagesCompleted"] = number(r.imagesCompleted);
    return picojson::value(o);
}

picojson::value counts(const ChannelCounts& c) {
    picojson::object o;
    o["opens"] = number(c.opens);
    o["closes"] = number(c.closes);
    o["refusedOpens"] = number(c.refusedOpens);
    return picojson::value(o);
}

picojson::value extras(const SerialExtras& e) {
    picojson::object o;
    o["duplicatesSent"] = number(e.duplicatesSent);
    o["duplicatesRead"] = number(e.duplicatesRead);
    o["linesPrinted"] = number(e.linesPrinted);
    o["linesUnheard"] = number(e.linesUnheard);
    o["linesRead"] = number(e.linesRead);
    return picojson::value(o);
}

}  // namespace

std::string Report::toJson() const {
    picojson::array unitList;
    for (const UnitReport& u : units) {
        picojson::object o;
        o["serial"] = picojson::value(u.serial);
        o["port"] = number(u.port);
        o["present"] = picojson::value(u.present);
        // null stands for hasFwv being false, which keeps it apart from a version that is empty
        // text.
        o["fwv"] = u.hasFwv ? picojson::value(u.fwv) : picojson::value();
        o["bootv"] = picojson::value(u.bootv);
        o["restarts"] = number(u.restarts);
        o["firmware"] = image(u.firmware);
        o["bootLoader"] = image(u.bootLoader);
        o["serialLink"] = counts(u.serialLink);
        o["commandChannel"] = counts(u.commandChannel);
        o["serialExtras"] = extras(u.serialExtras);
        picojson::object requestCounts;
        for (const auto& [word, count] : u.requests) requestCounts[word] = number(count);
        o["requests"] = picojson::value(requestCounts);
        unitList.push_back(picojson::value(o));
    }
    picojson::array errors;
    for (const std::string& e : protocolErrors) errors.push_back(picojson::value(e));
    picojson::object root;
    root["units"] = picojson::value(unitList);
    root["protocolErrors"] = picojson::value(errors);
    return picojson::value(root).serialize(true);
}

}  // namespace qzn::emu
