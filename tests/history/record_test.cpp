// The update record as a journal line: every field survives the round trip, the line is one line, and
// a reader of another version's line keeps what it knows.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "history/record_fields.h"
#include "history/update_record.h"

namespace qzn::history {
namespace {

UpdateRecord fullRecord() {
    UpdateRecord r;
    r.id = "station-1-2-3";
    r.time = "2026-12-16T06:30:07.123Z";
    r.endTime = "2026-12-16T06:31:07.623Z";
    r.durationSeconds = 60.5;
    r.station = "line-2";
    r.user = "operator";
    r.toolVersion = "1.0.0";
    r.program = "dialog";
    r.unitSerial = "0012ABCD";
    r.device = "/dev/ttyUSB0";
    r.firmwareBefore = "1.00";
    r.bootLoaderBefore = "00.00.00";
    r.firmwareAfter = "1.23";
    r.bootLoaderAfter = "2.00";
    r.package = "/p/パッケージ, \"new\"";
    r.controlFileSha256 = std::string(64, 'a');
    r.firmwareSha256 = std::string(64, 'b');
    r.bootLoaderSha256 = std::string(64, 'c');
    r.firmwareFile = "FW.bin";
    r.bootLoaderFile = "BL.bin";
    r.signerKeyId = "1f0c6a9d3b2e4f58";
    r.outcome = "failed";
    r.statusCode = -11;
    r.messageNumber = 1010;
    r.message = "Update failed (code=-11)\nPlease update again.";
    r.blocksSent = 41;
    r.retries = 3;
    r.lateAnswers = 1;
    r.leftoverAnswers = 2;
    r.noiseAnswers = 4;
    r.surplusAnswers = 5;
    r.bootLoaderRewritten = true;
    r.interruptedMidTransfer = true;
    return r;
}

picojson::object parsed(const std::string& line) {
    picojson::value value;
    const std::string error = picojson::parse(value, line);
    EXPECT_TRUE(error.empty()) << error;
    return value.is<picojson::object>() ? value.get<picojson::object>() : picojson::object{};
}

TEST(UpdateRecord, JournalLineIsOneLineThatReadsBackWhole) {
    const UpdateRecord r = fullRecord();
    const std::string line = journalLine(r);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "a message's line break must not break the journal line";
    const picojson::object o = parsed(line);
    EXPECT_EQ(o.at("record").get<double>(), 1);
    // Every field is written under its name, no more and no less.
    std::set<std::string> names;
    for (const RecordField& field : recordFields()) names.insert(field.name);
    std::set<std::string> written;
    for (const auto& [name, value] : o) written.insert(name);
    EXPECT_EQ(written, names);

    const UpdateRecord back = recordFromJson(o);
    EXPECT_EQ(journalLine(back), line);
    EXPECT_EQ(back.package, r.package);
    EXPECT_EQ(back.statusCode, -11);
    EXPECT_EQ(back.messageNumber, 1010);
    EXPECT_TRUE(back.interruptedMidTransfer);
}

TEST(UpdateRecord, StartLineReadsUnfinishedWithNullsWhereNothingIsKnownYet) {
    UpdateRecord r;
    r.id = "x";
    const picojson::object o = parsed(journalLine(r));
    EXPECT_EQ(o.at("outcome").get<std::string>(), "unfinished");
    EXPECT_TRUE(o.at("endTime").is<picojson::null>());
    EXPECT_TRUE(o.at("statusCode").is<picojson::null>());
    EXPECT_TRUE(o.at("messageNumber").is<picojson::null>());
    EXPECT_EQ(o.at("durationSeconds").get<double>(), 0);
    EXPECT_EQ(o.at("unitSerial").get<std::string>(), "");
}

TEST(UpdateRecord, FieldsOfAnotherTypeOrMissingKeepTheirDefaults) {
    const picojson::object o = parsed(R"({"id":"a","outcome":7,"blocksSent":"many","retries":2,"extra":true})");
    const UpdateRecord r = recordFromJson(o);
    EXPECT_EQ(r.id, "a");
    EXPECT_EQ(r.outcome, "unfinished");
    EXPECT_EQ(r.blocksSent, 0);
    EXPECT_EQ(r.retries, 2);
    EXPECT_FALSE(r.endTime.has_value());
    EXPECT_TRUE(r.otherFields.at("extra").get<bool>());
}

// The journal's own lines are written and read by quick paths of their own; each must give what the
// general JSON writer and reader give, escapes, control characters and other versions' fields included.
TEST(UpdateRecord, QuickLineIsTheGeneralWritersLine) {
    UpdateRecord r = fullRecord();
    r.message = "tab\t, cr\r, bell\x07, del\x7f, slash / back \\ quote \" 更新 \xF0\x9F\x98\x80";
    r.durationSeconds = 0.1 + 0.2;  // a number that needs all its digits
    EXPECT_EQ(journalLine(r), picojson::value(recordJson(r)).serialize() + "\n");
    const std::optional<UpdateRecord> back = recordFromLine(journalLine(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->message, r.message);
    EXPECT_EQ(back->durationSeconds, r.durationSeconds);
    EXPECT_EQ(journalLine(*back), journalLine(r));

    r.otherFields["laterField"] = picojson::value(std::string("kept"));
    const std::optional<UpdateRecord> later = recordFromLine(journalLine(r));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->otherFields.at("laterField").get<std::string>(), "kept");
}

TEST(UpdateRecord, LinesReadAsTheGeneralReaderReadsThem) {
    const char* const lines[] = {
        R"({"id":"a","statusCode":-11,"messageNumber":1010,"blocksSent":26})",
        // The last of a name written twice counts, even when it is of another type.
        R"({"id":"a","outcome":"failed","outcome":7,"retries":1,"retries":2})",
        // Numbers beyond what a field's integer holds are no value for it.
        R"({"id":"a","messageNumber":1e300,"statusCode":2147483648,"blocksSent":-1e19,"record":1.5})",
        R"({"id":"a","endTime":null,"durationSeconds":"3","bootLoaderRewritten":1,"unitSerial":12})",
        R"( {"id" : "\u0061\ud83d\ude00", "message":"a\/b\n"}  )",
        R"({"id":"a","nested":{"x":[1,{"y":null}]},"list":[true]})",
        R"({})",
    };
    for (const char* line : lines) {
        picojson::value value;
        ASSERT_TRUE(picojson::parse(value, line).empty()) << line;
        const std::optional<UpdateRecord> quick = recordFromLine(line);
        ASSERT_TRUE(quick) << line;
        EXPECT_EQ(journalLine(*quick), journalLine(recordFromJson(value.get<picojson::object>()))) << line;
    }
    const std::optional<UpdateRecord> big = recordFromLine(lines[2]);
    EXPECT_FALSE(big->messageNumber);
    EXPECT_FALSE(big->statusCode);
    EXPECT_EQ(big->blocksSent, 0);
    EXPECT_EQ(big->format, 1);
}

TEST(UpdateRecord, LinesThatAreNoObjectReadAsNothing) {
    const char* const lines[] = {
        "", "   ", "[1,2]", "\"text\"", "{", R"({"id":"a")", R"({"id":"a",})", R"({"id":"a"} x)",
        R"({"id":"a","n":1e999})",   // beyond a double: the general reader throws on it
        R"({"id":"a","n":-1e999})", R"({"id":"a\x"})",
        "{\"id\":\"a\tb\"}",  // a raw control character inside a text
        R"({"id":"\ud800"})",       // half of a surrogate pair
    };
    for (const char* line : lines) EXPECT_FALSE(recordFromLine(line)) << "[" << line << "]";
}

}  // namespace
}  // namespace qzn::history
