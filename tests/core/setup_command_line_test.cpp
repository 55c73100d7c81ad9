/*
 * Checks the text of the cmd line that runs a setup or an uninstaller, shaped as /C cd "<folder>"
 * && start /wait <program> <parameters>. SetupParameters and ElevatedCommandLine give an empty
 * result for any folder that would break out of its quotes.
 */
#include "core/products/setup_command_line.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(SetupCommandLine, SilentInstallLine) {
  const auto parameters = SetupParameters(R"(C:\Products\Reg\Widget Pack)", true);
  ASSERT_TRUE(parameters);
  // A trailing backslash is accepted in the cd folder, unlike in the /DIR value tested below.
  const auto line = ElevatedCommandLine(R"(D:\Dl\Widget Pack\Widget Pack_2.1_REG\)", "setup.exe", *parameters);
  ASSERT_TRUE(line);
  EXPECT_EQ(
      *line,
      R"(/C cd "D:\Dl\Widget Pack\Widget Pack_2.1_REG\" && start /wait setup.exe /DIR="C:\Products\Reg\Widget Pack")"
      " /SILENT /VERYSILENT /NOCHECKBDS /SUPPRESSMSGBOXES /NOCLOSEAPPLICATIONS /NORESTART");
}

// An interactive setup or uninstall has empty parameters, yet the space after the program name is
// still written.
TEST(SetupCommandLine, InteractiveLinesEndWithOneSpace) {
  EXPECT_EQ(SetupParameters("C:\\Any", false), QString());
  EXPECT_EQ(ElevatedCommandLine("D:\\x\\", "setup.exe", *SetupParameters("C:\\Any", false)),
            R"(/C cd "D:\x\" && start /wait setup.exe )");
  EXPECT_EQ(ElevatedCommandLine("C:\\P\\", "unins000.exe", UninstallParameters(true)),
            R"(/C cd "C:\P\" && start /wait unins000.exe /SILENT /VERYSILENT /SUPPRESSMSGBOXES /NORESTART)");
  EXPECT_EQ(UninstallParameters(false), QString());
}

// A double quote inside a folder would close the quoted argument early, so both the cd folder and
// the /DIR value refuse it.
TEST(SetupCommandLine, FoldersThatWouldLeaveTheirQuotesAreRefused) {
  EXPECT_FALSE(ElevatedCommandLine(R"(D:\x" & calc & ")", "setup.exe", ""));
  EXPECT_FALSE(SetupParameters(R"(C:\P" /LOG="x)", true));
  EXPECT_FALSE(SetupParameters("C:\\P\\", true));  // \" would escape the closing quote
}

}  // namespace
}  // namespace orv
