// The table of subcommands against what people see of each one: its usage as `-h`, `--help` and
// `mohawk help` print it, its section of the man page, and its place in the bash completion.

#include "cli/command.h"
#include "tests/support/files.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testing_support::CommandResult;
using testing_support::runCommand;

namespace {

// The words the bash completion offers for a command line whose last word is being typed.
std::set<std::string> completions(const std::vector<std::string> &words) {
    return testing_support::bashCompletions(std::string(MOHAWK_SOURCE_DIR) + "/cli/mohawk-completion.bash",
                                            words);
}

// The long options that the option lines of a usage text name ("  -o, --output FILE  ...").
std::vector<std::string> usageOptions(const std::string &usage) {
    const std::regex optionLine("^ +(-[A-Za-z0-9], )?(--[a-z-]+)");
    std::vector<std::string> options;
    std::istringstream in(usage);
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, optionLine))
            options.push_back(match[2]);
    return options;
}

TEST(SubcommandTable, EachCommandPrintsItsUsage) {
    ASSERT_FALSE(cli::subcommands().empty());
    for (const cli::Subcommand &subcommand : cli::subcommands()) {
        const std::string name = subcommand.name;
        SCOPED_TRACE(name);
        EXPECT_EQ(std::string(subcommand.usage).rfind("Usage: mohawk " + name + " ", 0), 0u);
        const std::vector<std::vector<std::string>> askings = {
            {name, "-h"}, {name, "--help"}, {"help", name}};
        for (const std::vector<std::string> &arguments : askings) {
            CommandResult result = testing_support::mohawk(arguments);
            EXPECT_EQ(result.out, subcommand.usage) << arguments[0] << " " << arguments[1];
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.exitStatus, 0);
        }
    }
}

TEST(SubcommandTable, EachCommandAndItsOptionsAreCompleted) {
    const std::set<std::string> commands = completions({"mohawk", ""});
    const std::set<std::string> helpOperands = completions({"mohawk", "help", ""});
    for (const cli::Subcommand &subcommand : cli::subcommands()) {
        const std::string name = subcommand.name;
        SCOPED_TRACE(name);
        EXPECT_EQ(commands.count(name), 1u);
        EXPECT_EQ(helpOperands.count(name), 1u);
        if (name == "help")
            continue; // its operand is a command, which it completes instead of options
        const std::set<std::string> options = completions({"mohawk", name, "--"});
        for (const std::string &option : usageOptions(subcommand.usage))
            EXPECT_EQ(options.count(option), 1u) << option;
    }
}

TEST(SubcommandTable, EachCommandHasItsSectionInTheManPage) {
    const std::string page = testing_support::readFile(MOHAWK_BINARY_DIR "/man/mohawk.1");
    ASSERT_FALSE(page.empty());
    const size_t nameAt = page.find(".SH NAME\n");
    ASSERT_NE(nameAt, std::string::npos);
    // "mohawk \- ...: list, extract, ... and help", its last "and" read as a comma.
    std::string nameLine = page.substr(nameAt + 9, page.find('\n', nameAt + 9) - nameAt - 9) + ",";
    const size_t lastAnd = nameLine.rfind(" and ");
    if (lastAnd != std::string::npos)
        nameLine.replace(lastAnd, 5, ", ");
    for (const cli::Subcommand &subcommand : cli::subcommands()) {
        const std::string name = subcommand.name;
        EXPECT_NE(nameLine.find(" " + name + ","), std::string::npos) << name << " in " << nameLine;
        EXPECT_NE(page.find("\n.SS " + name + "\n"), std::string::npos) << name;
        EXPECT_NE(page.find("\n.B mohawk " + name + "\n"), std::string::npos) << name << " in the synopsis";
    }
}

} // namespace
