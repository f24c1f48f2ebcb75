// SPDX-License-Identifier: MIT
// The command line's rules, one row per way of starting the program: the
// raw arguments and whether a display is there decide the application; what
// the toolkit leaves of them decides what the window opens. The real program
// under a real toolkit runs the same ways in cli_test.sh.

#include "CommandLine.h"
#include "CommandLineRows.h"
#include "KeyTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;
using commandlinerows::Row;

std::vector<const char*> argvOf(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"velmora"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return argv;
}

class CommandLineRules : public ::testing::TestWithParam<Row> {};

TEST_P(CommandLineRules, decideTheApplicationThenWhatTheWindowOpens) {
  const Row& row = GetParam();
  CommandLine line;
  const std::vector<const char*> raw = argvOf(row.arguments);
  const CommandLine::Decision first = line.before(static_cast<int>(raw.size() - 1), raw.data(), row.display);
  EXPECT_EQ(first.action, row.before);
  if (row.before == Action::refuse) {
    EXPECT_EQ(first.refusal, row.refusal);
    EXPECT_EQ(first.status(), 1);
    return;
  }
  EXPECT_EQ(first.status(), 0);
  if (row.before == Action::compare) {
    // No application: main compares the two files and ends.
    ASSERT_TRUE(first.file.has_value());
    EXPECT_EQ(first.file->toStdString(), row.arguments[1]);
    EXPECT_EQ(first.capture.toStdString(), row.arguments[2]);
    return;
  }
  const std::vector<const char*> left = argvOf(row.left);
  const CommandLine::Decision second = line.after(static_cast<int>(left.size() - 1), left.data());
  EXPECT_EQ(second.action, row.after);
  EXPECT_EQ(second.status(), row.after == Action::refuse ? 1 : 0);
  EXPECT_EQ(second.refusal, row.refusal);
  if (row.file) {
    ASSERT_TRUE(second.file.has_value());
    EXPECT_EQ(second.file->toStdString(), *row.file);
  } else {
    EXPECT_FALSE(second.file.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLineRules, ::testing::ValuesIn(commandlinerows::rows()), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// The help as one line: how it is wrapped and lined up is not what it says.
std::string flowed(const QString& help) { return help.simplified().toStdString(); }

TEST(CommandLineHelp, namesEveryOptionAndEveryKeyOfTheTableWithWhatItDoes) {
  for (bool toolkit : {false, true}) {
    const QString help = CommandLine::helpText(toolkit);
    const std::string text = flowed(help);
    for (const char* option : {"Usage: velmora [options] [FILE]", "FILE", "-h, --help", "--help-all",
                               "-v, --version", "--analyse [--json] FILE...", "--json",
                               "--compare SIGNAL CAPTURE"}) {
      EXPECT_NE(text.find(option), std::string::npos) << option;
    }
    for (const KeyRow& row : keyTable()) {
      QString line = row.keys.join(QStringLiteral(", ")) + QLatin1Char(' ') + row.does;
      if (!row.menu.isEmpty()) line += QStringLiteral(" (") + row.menu + QLatin1Char(')');
      EXPECT_NE(text.find(line.toStdString()), std::string::npos) << line.toStdString();
    }
    // Only --help-all lists the toolkit's options.
    EXPECT_EQ(text.find("-qwindowgeometry GEOMETRY") != std::string::npos, toolkit);
    // A terminal of 80 columns shows every line whole.
    for (const QString& line : help.split(QLatin1Char('\n'))) EXPECT_LE(line.size(), 79) << line.toStdString();
  }
}

}  // namespace
