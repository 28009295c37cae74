// Writes the HTML history report of a file of update records (JSON lines), for the browser check.
// usage: write-history-report RECORDS.jsonl REPORT.html [en | ja]
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/view/history_html.h"
#include "history/update_record.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: write-history-report RECORDS.jsonl REPORT.html [en | ja]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<qzn::history::UpdateRecord> records;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        std::optional<qzn::history::UpdateRecord> record = qzn::history::recordFromLine(line);
        if (!record) {
            std::cerr << argv[1] << ":" << number << ": not a JSON object\n";
            return 1;
        }
        records.push_back(std::move(*record));
    }
    // Only an exact "ja" selects Japanese; another third argument, such as "fr", gives English
    // without an error.
    const auto language = argc == 4 && std::string(argv[3]) == "ja" ? qzn::TextLanguage::Japanese : qzn::TextLanguage::English;
    // Opened only once the whole input has parsed: opening truncates the file, so a bad record
    // leaves an earlier report as it was.
    std::ofstream out(argv[2], std::ios::binary);
    qzn::cli::writeHistoryHtml(out, records, language, "2026-12-16T08:00:00Z");
    return out.good() ? 0 : 1;
}
