// The man pages made at configure time: each title line carries the project version and a date, and
// no placeholder is left anywhere in a page.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> manPages() {
    std::vector<std::string> pages;
    const std::string dir = MOHAWK_BINARY_DIR "/man";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return pages;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 2 && name.compare(name.size() - 2, 2, ".1") == 0)
            pages.push_back(dir + "/" + name);
    }
    closedir(d);
    return pages;
}

TEST(ManPages, CarryTheVersionAndADate) {
    std::vector<std::string> pages = manPages();
    ASSERT_FALSE(pages.empty());
    const std::regex title(std::string("\\.TH [A-Z-]+ 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"[a-z-]+ ") +
                           MOHAWK_VERSION + "\" \"User Commands\"");
    for (const std::string &page : pages) {
        SCOPED_TRACE(page);
        std::ifstream in(page);
        std::stringstream text;
        text << in.rdbuf();
        std::string first = text.str().substr(0, text.str().find('\n'));
        EXPECT_TRUE(std::regex_match(first, title)) << first;
        EXPECT_EQ(text.str().find('@'), std::string::npos);
    }
}

} // namespace
