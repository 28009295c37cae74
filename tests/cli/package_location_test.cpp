// Where qzn900-update looks for a package, and the line that tells a person where it looked.
#include <gtest/gtest.h>

#include <string>

#include "cli/commands/package_location.h"
#include "support/temp_dir.h"

namespace qzn::cli {
namespace {

TEST(PackageLocation, TheProgramsFolderElseTheCurrentOne) {
    test::TempDir program;
    test::TempDir current;
    const std::wstring programDir = program.wide();
    const std::wstring currentDir = current.wide();
    // --package wins; an installed program's folder without a package gives way to the current folder.
    EXPECT_EQ(locatePackage(std::wstring(L"/p"), programDir, currentDir).dir, L"/p");
    const PackageLocation installed = locatePackage(std::nullopt, programDir, currentDir);
    EXPECT_EQ(installed.dir, currentDir);
    EXPECT_EQ(installed.passedOver, programDir);
    EXPECT_EQ(passedOverNote(installed), " (nor is there one in " + program.path().string() + ", the program's folder)");
    // A package beside the program, as in the dialog's folder, is taken there.
    program.write("UpDateMng.txt", "#N# 1\n");
    const PackageLocation beside = locatePackage(std::nullopt, programDir, currentDir);
    EXPECT_EQ(beside.dir, programDir);
    EXPECT_EQ(passedOverNote(beside), "");
}

}  // namespace
}  // namespace qzn::cli
