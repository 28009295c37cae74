// The includes of the house run as src/include_arrows.txt allows, and the check catches those that do not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "house/include_rules.h"

namespace qzn::house {
namespace {

namespace fs = std::filesystem;

// The build passes this path in, and the test reads the sources there when it runs, so the tree
// must still be in that place.
const fs::path kRepository = QZN_REPOSITORY_DIR;

ArrowTable tableFrom(const std::string& text) {
    std::istringstream in(text);
    return readArrowTable(in);
}

// Makes one text of a list, so that a comparison with "" prints the whole list when it fails. A
// newline ends each entry, which is why the expected texts end in one.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(IncludeDirection, TheHouseIncludesOnlyDownTheAllowedArrows) {
    std::ifstream in(kRepository / "src" / "include_arrows.txt");
    ASSERT_TRUE(in) << "src/include_arrows.txt cannot be read";
    const ArrowTable table = readArrowTable(in);
    // A circle is looked for in the table itself, because the check of the includes cannot see it:
    // with "a: b" and "b: a" both directions would count as allowed.
    EXPECT_EQ(joined(findCircle(table)), "");

    // The base decides how files are named, and so which room they fall in. Under src a file is
    // named from src, as in cli/view/board.cpp; the emulator's files are named from the
    // repository, so their names start with emulator/.
    std::vector<Include> includes = scanIncludes(kRepository / "src", kRepository / "src");
    const std::vector<Include> emulator = scanIncludes(kRepository, kRepository / "emulator");
    includes.insert(includes.end(), emulator.begin(), emulator.end());
    // A scan that finds nothing would also give no wrong arrows and pass, so a low count has to
    // fail first.
    ASSERT_GT(includes.size(), 100u) << "the sources were not found under " << kRepository;
    EXPECT_EQ(joined(wrongArrows(table, includes)), "");
}

// A small house: three floors, cli's inner rooms one way, a file above its rooms.
constexpr const char* kSmallTable = R"(
# room: may include
platform:
protocol: platform        # a comment after the arrows
updater:  platform protocol
cli/texts: platform
cli/usage_error.h: cli/texts
cli/view: platform updater cli/texts
cli/runs: updater cli/view cli/texts cli/usage_error.h
)";

class SmallTree : public ::testing::Test {
protected:
    // The test's name is part of the folder's, so tests of this fixture that run at the same time
    // do not share a tree. Clearing it first removes what an interrupted run left behind.
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("qzn-include-tree-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_root);
        write("platform/clock.h", "#pragma once\n#include <cstdint>\n");
        // The second target has no folder, so it counts as a neighbour and needs no arrow.
        write("protocol/frame.h", "#include \"platform/clock.h\"\n#include \"frame_local.h\"\n");
        // Blanks around the '#' still make an include, while the second line starts with a comment
        // sign and must not: it would be an arrow from updater up to cli/view.
        write("updater/steps.cpp", "  #  include \"protocol/frame.h\"\n// #include \"cli/view/board.h\" is text\n");
        write("cli/usage_error.h", "#include \"cli/texts/texts.h\"\n");
        // No updater/steps.h is ever written. Only the text of a target is judged, so the file
        // need not exist.
        write("cli/view/board.cpp", "#include \"updater/steps.h\"\n#include \"cli/texts/texts.h\"\n");
        write("cli/runs/run.cpp", "#include \"cli/view/board.h\"\n#include \"cli/usage_error.h\"\n");
    }
    void TearDown() override { fs::remove_all(m_root); }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories((m_root / name).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the next scan.
        std::ofstream(m_root / name) << text;
    }
    // Scans the tree again at every call, so it sees files written or removed since the last one.
    std::vector<std::string> wrong() { return wrongArrows(tableFrom(kSmallTable), scanIncludes(m_root, m_root)); }

    fs::path m_root;
};

TEST_F(SmallTree, PassesWhileEveryIncludeRunsDown) { EXPECT_EQ(joined(wrong()), ""); }

TEST_F(SmallTree, NamesEachIncludeAgainstTheArrows) {
    struct Case {
        const char* what;
        const char* file;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"a back-arrow to the floor above", "protocol/answer.cpp", "#include <string>\n#include \"updater/steps.h\"\n",
         "protocol/answer.cpp:2: protocol includes updater/steps.h (updater), which it may not\n"},
        {"a back-arrow between cli's inner rooms", "cli/view/report.cpp", "#include \"cli/runs/run.h\"\n",
         "cli/view/report.cpp:1: cli/view includes cli/runs/run.h (cli/runs), which it may not\n"},
        {"a file above the rooms reached from below", "cli/texts/texts.cpp", "#include \"cli/usage_error.h\"\n",
         "cli/texts/texts.cpp:1: cli/texts includes cli/usage_error.h (cli/usage_error.h), which it may not\n"},
        {"a room passed over", "cli/view/skip.cpp", "#include \"protocol/frame.h\"\n",
         "cli/view/skip.cpp:1: cli/view includes protocol/frame.h (protocol), which it may not\n"},
        {"a room the table does not know", "updater/new.cpp", "#include \"digest/sha256.h\"\n",
         "updater/new.cpp:1: updater includes digest/sha256.h, which is in no room of the table\n"},
        {"a folder the table does not know", "digest/sha256.cpp", "#include \"platform/clock.h\"\n",
         "digest/sha256.cpp:1: the file is in no room of the table\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.file, c.text);
        EXPECT_EQ(joined(wrong()), c.expected);
        // Taking the file away restores the tree that passes, so the next case's text comes from
        // its own file alone. The check above is an EXPECT, so a failure still gets here.
        fs::remove(m_root / c.file);
    }
}

TEST(ArrowTable, RefusesACircleAndAnArrowToNowhere) {
    EXPECT_EQ(joined(findCircle(tableFrom(kSmallTable))), "");
    // The search starts at a and follows b and c back to a, so d, which only leads into the
    // circle, is not named.
    EXPECT_EQ(joined(findCircle(tableFrom("a: b\nb: c\nc: a\nd: a\n"))), "a\nb\nc\na\n");
    EXPECT_EQ(joined(findCircle(tableFrom("a: a\n"))), "");
    // b is only pointed at and has no line of its own, which is refused even though the line is
    // well formed.
    EXPECT_THROW(tableFrom("a: b\n"), std::runtime_error);
    EXPECT_THROW(tableFrom("a: \na:\n"), std::runtime_error);
    EXPECT_THROW(tableFrom("a b\n"), std::runtime_error);
}

}  // namespace
}  // namespace qzn::house
