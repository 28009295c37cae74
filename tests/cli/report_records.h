#pragma once
// Update records for the report's tests: a finished record with the fields a test names changed, read
// as a journal line with those fields would be.
#include <initializer_list>
#include <string>
#include <utility>

#include <picojson.h>

#include "history/update_record.h"

namespace qzn::cli::test {

using Field = std::pair<std::string, picojson::value>;

inline picojson::value text(const char* value) { return picojson::value(std::string(value)); }
inline picojson::value number(double value) { return picojson::value(value); }
inline picojson::value null() { return picojson::value(); }

// A successful update of unit 0012ABCD from 1.22 to 1.23 at a time of the test's choosing.
inline history::UpdateRecord updateRecord(std::initializer_list<Field> changes) {
    picojson::object record{
        {"record", number(1)},
        {"id", text("st1-100-1")},
        {"time", text("2026-12-16T06:30:07.123Z")},
        {"endTime", text("2026-12-16T06:33:10.000Z")},
        {"durationSeconds", number(182.9)},
        {"station", text("line-1")},
        {"user", text("op")},
        {"toolVersion", text("1.0.0")},
        {"program", text("cli")},
        {"unitSerial", text("0012ABCD")},
        {"device", text("/dev/ttyACM0")},
        {"firmwareBefore", text("1.22")},
        {"bootLoaderBefore", text("00.01.00")},
        {"firmwareAfter", text("1.23")},
        {"bootLoaderAfter", text("00.01.00")},
        {"package", text("/srv/packages/1.23")},
        {"outcome", text("success")},
        {"statusCode", number(0)},
        {"messageNumber", number(1004)},
        {"message", text("Update finished.")},
        {"blocksSent", number(120)},
        {"retries", number(0)},
        {"bootLoaderRewritten", picojson::value(false)},
        {"interruptedMidTransfer", picojson::value(false)},
    };
    for (const Field& change : changes) record[change.first] = change.second;
    return history::recordFromJson(record);
}

}  // namespace qzn::cli::test
