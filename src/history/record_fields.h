#pragma once
// The fields of an update record, each under its name in the journal and the CSV, in one table: the
// JSON line, the reader of journal lines and the CSV all go through it, so a field added here is
// written, read and listed alike.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "history/flat_json.h"
#include "history/update_record.h"

namespace qzn::history {

using RecordMember =
    std::variant<int UpdateRecord::*, std::string UpdateRecord::*, std::optional<std::string> UpdateRecord::*,
                 double UpdateRecord::*, std::int64_t UpdateRecord::*, std::optional<std::int32_t> UpdateRecord::*,
                 bool UpdateRecord::*>;

struct RecordField {
    const char* name;
    RecordMember member;
    bool inCsv = true;  // the journal's own links are no column of the CSV
};

// Every field, in the order the CSV lists them.
std::span<const RecordField> recordFields();

// The field of that name; nullptr for a name no field has. next, when given, guesses where the name
// stands among the names in their byte order and is moved past it: a line that names the fields in
// that order, as the journal's writer does, costs one comparison a field.
const RecordField* recordFieldNamed(std::string_view name, std::size_t* next = nullptr);

// Sets the field to value when the value is of the field's type (a number that the field's integer
// cannot hold is no value for it), and to the field's default otherwise: a name written twice counts as
// its last value, as in any JSON reader.
void assignField(UpdateRecord& record, const RecordField& field, const FlatValue& value);

// Every field back to its default, the texts keeping their room for the next record read into them.
void resetRecord(UpdateRecord& record);

}  // namespace qzn::history
