#pragma once
// qzn900-update history as a table: one row per update, its columns narrowed and the least needed ones
// left out until the rows fit the terminal.
#include <optional>
#include <string>
#include <vector>

#include "history/update_record.h"
#include "platform/local_zone.h"
#include "platform/texts.h"

namespace qzn::cli {

// The table of a history too long to hold in rows: every record is measured, then the columns fitted,
// then each row made as it is written.
class HistoryTable {
public:
    // Times are shown in zone, which the start column's header names.
    explicit HistoryTable(TextLanguage language, const LocalZone& zone = systemZone());
    void measure(const history::UpdateRecord& record);
    // Takes in what another table of the same language measured.
    void measure(const HistoryTable& other);
    // Leaves out and narrows columns until each line is at most width columns wide (nothing: no limit).
    void fit(std::optional<int> width);
    // The lines in UTF-8, without their line end.
    std::string header() const;
    void appendRow(std::string& line, const history::UpdateRecord& record) const;

    struct Column;

private:
    struct Shown {
        const Column* column;
        int width;
        std::string header;
    };

    std::vector<Shown> m_shown;
    const LocalZone& m_zone;
};

}  // namespace qzn::cli
