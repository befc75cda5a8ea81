// The table of layouts against the places that name its layouts for people: pack's --layout in the
// bash completion, the man page, pack's usage and the README.

#include "engines/mohawk/layouts.h"
#include "tests/support/files.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> layoutOptions() {
    std::vector<std::string> options;
    for (const LayoutRow &row : kLayoutRows)
        options.emplace_back(row.option);
    return options;
}

// The options joined by `separator`, each as `format` gives it.
std::string joined(const std::vector<std::string> &options, const std::string &separator,
                   std::string (*format)(const std::string &) = nullptr) {
    std::string text;
    for (const std::string &option : options)
        text += (text.empty() ? "" : separator) + (format ? format(option) : option);
    return text;
}

// A word as troff source spells it: every hyphen escaped.
std::string troff(const std::string &word) {
    std::string escaped;
    for (char c : word)
        escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
}

TEST(LayoutNames, TheCompletionOffersEveryLayoutAfterLayout) {
    const std::vector<std::string> options = layoutOptions();
    EXPECT_EQ(testing_support::bashCompletions(std::string(MOHAWK_SOURCE_DIR) + "/cli/mohawk-completion.bash",
                                               {"mohawk", "pack", "--layout", ""}),
              std::set<std::string>(options.begin(), options.end()));
}

TEST(LayoutNames, TheManPageNamesEveryLayoutInPacksSynopsisAndItsDescription) {
    const std::string page = testing_support::readFile(MOHAWK_BINARY_DIR "/man/mohawk.1");
    ASSERT_FALSE(page.empty());
    const std::vector<std::string> options = layoutOptions();
    EXPECT_NE(page.find(".RB [ \\-\\-layout\n.BR " + joined(options, " | ", troff) + " ]\n"),
              std::string::npos);

    // ".I layout\nis\n.B mhwk\n(the default),\n.BR old\-mac ,\n...": the words of its .B and .BR
    // lines, up to the end of the sentence.
    const size_t begin = page.find("\n.I layout\nis\n");
    ASSERT_NE(begin, std::string::npos);
    std::istringstream in(page.substr(begin + 14));
    std::vector<std::string> named;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string request, word;
        if (words >> request >> word && (request == ".B" || request == ".BR"))
            named.push_back(word);
        if (line.back() == '.')
            break;
    }
    EXPECT_EQ(joined(named, " "), joined(options, " ", troff));
}

TEST(LayoutNames, PacksUsageAndTheReadmeNameEveryLayout) {
    std::vector<std::string> options = layoutOptions();
    const std::string last = options.back();
    options.pop_back();
    options[0] += " (the default)";
    EXPECT_NE(testing_support::mohawkUsage("pack").find("  --layout LAYOUT  " + joined(options, ", ") +
                                                        " or " + last + "\n"),
              std::string::npos);

    const std::string readme = testing_support::readFile(MOHAWK_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty());
    EXPECT_NE(readme.find("[--layout " + joined(layoutOptions(), "|") + "]"), std::string::npos);
    for (const LayoutRow &row : kLayoutRows)
        EXPECT_NE(readme.find(std::string("`") + row.name + "`"), std::string::npos) << row.name;
}

} // namespace
