// The station's map of ports by name: what a well-made file gives, every problem an operator's file can
// have named by its line, and the --learn line that reads back once it is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/port_map.h"

namespace qzn {
namespace {

// Drops the map and keeps only the problems as text, in the order parse reported them.
std::vector<std::string> problemsOf(const std::string& text) {
    std::vector<PortMapProblem> problems;
    PortMap::parse(text, problems);
    std::vector<std::string> described;
    for (const PortMapProblem& p : problems) described.push_back(p.describe());
    return described;
}

TEST(PortMap, ReadsLabelsWithCommentsBlankLinesAndWindowsLineEnds) {
    std::vector<PortMapProblem> problems;
    const PortMap map = PortMap::parse(
        "\xEF\xBB\xBF# station 3, left hub\r\n"
        "\r\n"
        "A1 = 1-1.2\r\n"
        "  A2=1-1.3   # the short cable\r\n"
        "\t\n"
        "上段 4 = 1-1.4.4\n"
        "P = /tmp/units/unit1",
        problems);
    EXPECT_TRUE(problems.empty());
    // Seven lines give four entries: the comment line, the empty line and the line with only a tab
    // give none.
    ASSERT_EQ(map.entries().size(), 4u);
    EXPECT_EQ(map.entries()[1].label, "A2");
    EXPECT_EQ(map.entries()[1].place, "1-1.3");
    EXPECT_EQ(map.entries()[1].line, 4);
    // A label may have a blank inside it; a place may not, as the "1-1 .2" case below shows.
    EXPECT_EQ(map.labelOf("1-1.4.4"), "上段 4");
    EXPECT_EQ(map.labelOf("1-1.4"), std::nullopt);  // a place is matched whole, never by its start
    EXPECT_EQ(map.labelOf(""), std::nullopt);
}

TEST(PortMap, NamesEachProblemByItsLine) {
    struct Case {
        const char* text;
        std::vector<std::string> problems;
    };
    // The quoted line loses its leading blanks but keeps its comment. Labels and places are
    // checked separately, so a line given twice is reported twice: once for the label and once for
    // the place.
    const Case cases[] = {
        {"A1 1-1.2", {"line 1: not LABEL = PLACE: A1 1-1.2"}},
        {"A1 = 1-1.2 = 1-1.3", {"line 1: not LABEL = PLACE: A1 = 1-1.2 = 1-1.3"}},
        {" = 1-1.2\nA2 =   # nothing yet", {"line 1: not LABEL = PLACE: = 1-1.2", "line 2: not LABEL = PLACE: A2 =   # nothing yet"}},
        {"A1 = 1-1 .2", {"line 1: not LABEL = PLACE: A1 = 1-1 .2"}},
        {"# ok\nA1 = 1-1.2\nA1 = 1-1.3", {"line 3: A1 names two places (first on line 2)"}},
        {"A1 = 1-1.2\n\nB1 = 1-1.2", {"line 3: 1-1.2 has two labels (first on line 1)"}},
        {"A1 = 1-1.2\nA1 = 1-1.2", {"line 2: A1 names two places (first on line 1)",
                                     "line 2: 1-1.2 has two labels (first on line 1)"}},
        {"? = 1-1.4.4  # /dev/ttyACM0", {"line 1: the place 1-1.4.4 has no label yet"}},
    };
    for (const Case& c : cases) EXPECT_EQ(problemsOf(c.text), c.problems) << c.text;
}

TEST(PortMap, TheLabelOfAPlaceThenOfTheDeviceThenTheDeviceItself) {
    std::vector<PortMapProblem> problems;
    const PortMap map = PortMap::parse("A1 = 1-1.2\nP1 = /tmp/units/unit1\n", problems);
    EXPECT_EQ(map.labelFor("1-1.2", "/dev/ttyACM0"), "A1");
    // Without a place, the device path is looked up among the places of the map, which is how a
    // link such as /tmp/units/unit1 gets a label.
    EXPECT_EQ(map.labelFor("", "/tmp/units/unit1"), "P1");
    EXPECT_EQ(map.labelFor("1-1.9", "/dev/ttyACM3"), "/dev/ttyACM3");
    // An empty map has no label to give, so the device text comes back as it was, even when it is
    // no path.
    EXPECT_EQ(PortMap().labelFor("1-1.2", "port 3"), "port 3");
}

TEST(PortMap, ALearntLineIsRefusedUntilNamedAndThenGivesThePlace) {
    struct Case {
        std::string place, device, line;
    };
    // The place goes after the '=' and the device into a comment. Without a place the device takes
    // its position, and without a device there is no comment.
    const Case cases[] = {
        {"1-1.4.4", "/dev/ttyACM0", "? = 1-1.4.4  # /dev/ttyACM0"},
        {"", "/tmp/units/unit1", "? = /tmp/units/unit1"},
        {"3", "", "? = 3"},
    };
    for (const Case& c : cases) {
        const std::string line = learnLine(c.place, c.device);
        EXPECT_EQ(line, c.line);
        std::vector<PortMapProblem> problems;
        PortMap::parse(line, problems);
        // Stops the test here if the list is empty, because the next check reads its first
        // element.
        ASSERT_EQ(problems.size(), 1u) << line;
        EXPECT_EQ(problems[0].kind, PortMapProblem::Kind::Unnamed);

        // Emptied so that the problem of the unnamed line cannot count against the named one.
        problems.clear();
        // Does what an operator would do, putting a label where the '?' was: "? = 3" becomes "B7 =
        // 3". The rest of the line is kept, so a device comment must be read over again.
        const PortMap named = PortMap::parse("B7" + line.substr(1), problems);
        EXPECT_TRUE(problems.empty()) << line;
        EXPECT_EQ(named.labelFor(c.place, c.device), "B7");
    }
}

}  // namespace
}  // namespace qzn
