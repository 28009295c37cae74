// The setting commands: their status test and typed accessors over the received parameters.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "comlib/models/qzn900xa_commands.h"
#include "comlib/models/qzn900xc_commands.h"
#include "test_frames.h"

namespace com::orvek {
namespace {

using comlib_test::answerOf;
using comlib_test::bytesOf;
using comlib_test::raw;
using comlib_test::successAnswer;

// Both halves of the status count: 0002-0001 fails through its second number and 0003-0000 through
// its first, although its second is 0. The same table runs over five command classes, so that a
// class with a differing test of its own would show up.
TEST(SettingCommands, SuccessIsStatusTwoAndZero) {
    struct Case {
        const char* status;
        bool success;
    };
    const Case cases[] = {{"0002-0000", true}, {"0002-0001", false}, {"0000-0000", false},
                          {"0001-9999", false}, {"0003-0000", false}, {"0000-9999", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        QZN900XC::CmdRCURP rcurp;
        QZN900XC::CmdRNSRV rnsrv;
        QZN900XC::CmdRSUCP rsucp;
        QZN900XA::CmdRSUCP rsucpXa;
        QZN900XC::CmdRWARP rwarp;
        // Each command is given an answer that carries its own word; only the status text varies
        // between the cases.
        rcurp.parseFrame(Icmd::Start, answerOf("RCURP", {{"STATUS", c.status}}));
        rnsrv.parseFrame(Icmd::Start, answerOf("RNSRV", {{"STATUS", c.status}}));
        rsucp.parseFrame(Icmd::Start, answerOf("RSUCP", {{"STATUS", c.status}}));
        rsucpXa.parseFrame(Icmd::Start, answerOf("RSUCP", {{"STATUS", c.status}}));
        rwarp.parseFrame(Icmd::Start, answerOf("RWARP", {{"STATUS", c.status}}));
        EXPECT_EQ(rcurp.isSuccess(), c.success);
        EXPECT_EQ(rnsrv.isSuccess(), c.success);
        EXPECT_EQ(rsucp.isSuccess(), c.success);
        EXPECT_EQ(rsucpXa.isSuccess(), c.success);
        EXPECT_EQ(rwarp.isSuccess(), c.success);
    }
    EXPECT_FALSE(QZN900XC::CmdRWARP().isSuccess());  // no answer yet
}

// The text must be a signed decimal as a whole, so 1a and a leading blank give 0 and not the 1
// they contain. A zero byte ends the text before it is read: the bytes 4, zero, 2 give 4. A result
// of 0 therefore does not tell a missing or malformed value from a real zero.
TEST(SettingCommands, IntFieldsReadZeroUnlessASignedDecimal) {
    struct Case {
        std::string text;
        int expected;
    };
    // The last literal is written in two pieces because an octal escape takes up to three digits;
    // joined together, the 2 would become part of the escape and the zero byte would be lost.
    const Case cases[] = {{"+1", 1}, {"1", 1}, {"-3", -3}, {"1a", 0}, {" 1", 0}, {"", 0}, {raw("4\0" "2"), 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QZN900XC::CmdRCURP cmd;
        cmd.parseFrame(Icmd::Start, successAnswer("RCURP", {{"ENABLE", c.text}, {"ROUTE", c.text}}));
        EXPECT_EQ(cmd.getENABLE(), c.expected);
        EXPECT_EQ(cmd.getROUTE(), c.expected);
    }
}

// Each accessor of each command reads its own key and no other.
TEST(SettingCommands, EachAccessorReadsItsKey) {
    // One command of each class serves all its rows. The tables below point to these objects and
    // their lambdas capture them by reference, so they must be declared first and outlive both
    // tables.
    QZN900XC::CmdRCURP rcurp;
    QZN900XC::CmdRNSRV rnsrv;
    QZN900XC::CmdRSUCP rsucp;
    QZN900XC::CmdRWARP rwarp;
    // A std::function hides which class the accessor belongs to, so that rows for different
    // commands fit in one table; cmd gives access to the records of the same object through the
    // base.
    struct IntCase {
        Tcmd* cmd;
        const char* key;
        std::function<int()> read;
    };
    struct TextCase {
        Tcmd* cmd;
        const char* key;
        std::function<std::string()> read;
    };
    const IntCase ints[] = {
        {&rcurp, "ENABLE", [&] { return rcurp.getENABLE(); }}, {&rcurp, "ROUTE", [&] { return rcurp.getROUTE(); }},
        {&rcurp, "INT", [&] { return rcurp.getINT(); }},       {&rcurp, "BIND", [&] { return rcurp.getBIND(); }},
        {&rnsrv, "FTPPT", [&] { return rnsrv.getFTPPT(); }},   {&rnsrv, "PASV", [&] { return rnsrv.getPASV(); }},
        {&rnsrv, "HTTPPT", [&] { return rnsrv.getHTTPPT(); }}, {&rnsrv, "HTTPS", [&] { return rnsrv.getHTTPS(); }},
        {&rnsrv, "HTTPINT", [&] { return rnsrv.getHTTPINT(); }},
        {&rsucp, "ENABLE", [&] { return rsucp.getENABLE(); }}, {&rsucp, "ROUTE", [&] { return rsucp.getROUTE(); }},
        {&rwarp, "ENABLE", [&] { return rwarp.getENABLE(); }}, {&rwarp, "INT", [&] { return rwarp.getINT(); }},
        {&rwarp, "ROUTE", [&] { return rwarp.getROUTE(); }},   {&rwarp, "EXT", [&] { return rwarp.getEXT(); }},
        {&rwarp, "FN1", [&] { return rwarp.getFN1(); }},       {&rwarp, "FN2", [&] { return rwarp.getFN2(); }},
        {&rwarp, "FN3", [&] { return rwarp.getFN3(); }},       {&rwarp, "FN4", [&] { return rwarp.getFN4(); }},
    };
    // Kept apart from the integer table because text accessors return an empty string, not 0, when
    // their key is absent.
    const TextCase texts[] = {
        {&rcurp, "SBJ", [&] { return rcurp.getSBJ(); }},         {&rcurp, "TO1", [&] { return rcurp.getTO1(); }},
        {&rcurp, "ATTACH", [&] { return rcurp.getATTACH(); }},   {&rcurp, "DIR", [&] { return rcurp.getDIR(); }},
        {&rcurp, "FNAME", [&] { return rcurp.getFNAME(); }},     {&rnsrv, "FTPSV", [&] { return rnsrv.getFTPSV(); }},
        {&rnsrv, "FTPID", [&] { return rnsrv.getFTPID(); }},     {&rnsrv, "FTPPW", [&] { return rnsrv.getFTPPW(); }},
        {&rnsrv, "HTTPSV", [&] { return rnsrv.getHTTPSV(); }},   {&rnsrv, "HTTPPATH", [&] { return rnsrv.getHTTPPATH(); }},
        {&rnsrv, "SNTP1", [&] { return rnsrv.getSNTP1(); }},     {&rnsrv, "SNTP2", [&] { return rnsrv.getSNTP2(); }},
        {&rsucp, "SBJ", [&] { return rsucp.getSBJ(); }},         {&rsucp, "TO1", [&] { return rsucp.getTO1(); }},
        {&rsucp, "ATTACH", [&] { return rsucp.getATTACH(); }},   {&rsucp, "DIR", [&] { return rsucp.getDIR(); }},
        {&rsucp, "FNAME", [&] { return rsucp.getFNAME(); }},     {&rwarp, "TO1", [&] { return rwarp.getTO1(); }},
        {&rwarp, "TO2", [&] { return rwarp.getTO2(); }},         {&rwarp, "TO3", [&] { return rwarp.getTO3(); }},
        {&rwarp, "TO4", [&] { return rwarp.getTO4(); }},         {&rwarp, "BODY", [&] { return rwarp.getBODY(); }},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.cmd->getName() + " " + c.key);
        // Empties what earlier rows left in the shared command, so the first read sees no key at
        // all and must give 0.
        c.cmd->m_rprms.clear();
        EXPECT_EQ(c.read(), 0);
        c.cmd->m_sprms.set(c.key, bytesOf("5"));  // the request's parameters are never read
        EXPECT_EQ(c.read(), 0);
        // Removes the request's value again, so that it cannot affect later rows of the same
        // command.
        c.cmd->m_sprms.clear();
        // The key is now the only entry in the record, so 41 can come from nowhere else; an
        // accessor that looked up a neighbouring key would still give 0.
        c.cmd->m_rprms.set(c.key, bytesOf("41"));
        EXPECT_EQ(c.read(), 41);
    }
    for (const auto& c : texts) {
        SCOPED_TRACE(c.cmd->getName() + " " + c.key);
        c.cmd->m_rprms.clear();
        EXPECT_EQ(c.read(), "");
        // The helper keeps the embedded zero byte, which a plain literal turned into a string
        // would stop at. The accessor itself must do the cutting, giving text without rest.
        c.cmd->m_rprms.set(c.key, bytesOf(raw("text\0rest")));
        EXPECT_EQ(c.read(), "text");
    }
}

TEST(SettingCommands, EventTextsOnlyForIndexZeroToEight) {
    QZN900XC::CmdRSUCP cmd;
    // Entries for 9 and -1 are stored on purpose: the empty results below then prove a limit on
    // the index, not just a missing key.
    for (int i = 0; i <= 9; ++i) cmd.m_rprms.set("EVT" + std::to_string(i), bytesOf("e" + std::to_string(i)));
    cmd.m_rprms.set("EVT-1", bytesOf("minus"));
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(cmd.getEVT(i), "e" + std::to_string(i));
    EXPECT_EQ(cmd.getEVT(9), "");
    EXPECT_EQ(cmd.getEVT(-1), "");
    EXPECT_EQ(cmd.getEVT(10), "");
}

TEST(SettingCommands, AccessorsReadNothingAfterReset) {
    QZN900XC::CmdRNSRV cmd;
    cmd.parseFrame(Icmd::Start, successAnswer("RNSRV", {{"HTTPINT", "10"}, {"FTPSV", "host"}}));
    // Shows that the value was readable before the reset; without it, the zero afterwards would
    // prove nothing.
    ASSERT_EQ(cmd.getHTTPINT(), 10);
    cmd.reset();
    EXPECT_EQ(cmd.getHTTPINT(), 0);
    EXPECT_EQ(cmd.getFTPSV(), "");
}

// A command can serve as an exception: the handler for the base sees the name and status, and can
// still find out which command it was and use its typed accessors.
TEST(SettingCommands, ThrownByValueAndCaughtAsTheBase) {
    QZN900XC::CmdRWARP cmd;
    cmd.parseFrame(Icmd::Start, answerOf("RWARP", {{"STATUS", "0002-0001"}, {"ROUTE", "4"}}));
    try {
        // The thrown object takes the static type of this expression, CmdRWARP. Throwing through a
        // Tcmd reference would copy only the base part, and the cast below would then give null.
        throw std::move(cmd);
    } catch (const Tcmd& thrown) {
        EXPECT_EQ(thrown.getName(), "RWARP");
        EXPECT_EQ(thrown.m_statusSecond, 1);
        EXPECT_FALSE(thrown.isSuccess());
        const auto* rwarp = dynamic_cast<const QZN900XC::CmdRWARP*>(&thrown);
        ASSERT_NE(rwarp, nullptr);
        EXPECT_EQ(rwarp->getROUTE(), 4);
    }
    QZN900XC::CmdRSUCP xc;
    // Code written for the one model's command can therefore take the other's without a cast.
    const QZN900XA::CmdRSUCP& asXa = xc;  // the QZN900XC's RSUCP is the QZN900XA's
    EXPECT_EQ(asXa.getName(), "RSUCP");
}

}  // namespace
}  // namespace com::orvek
