// A program of another project that embeds the installed library and has functions and classes of
// its own under the names the library uses inside: error, warning and debug with the library's
// signatures, String with its constructor from a C string, Array<String>, and JsonWriter writing to
// a FILE. Were any of the library's names global, the link would fail on a second definition or,
// for an inline function or a template's instance, silently keep one of the two for both users.
// (The library's archive is one object: linking any of it links its JsonWriter too.)
// own-names ARCHIVE prints what its own names did, then what the library did with their namesakes:
// its error (a damaged copy of the archive), its debug (the directory trace), its String and Array
// (the script text and the cross-reference) and its warning (an archive it writes whose card refers
// to a name list it lacks).
#include <mohawk/mohawk.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
std::string g_log;

void logLine(const char *kind, const char *fmt, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, args);
    g_log += std::string(kind) + text + "\n";
}
} // namespace

void error(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    logLine("own error: ", fmt, args);
    va_end(args);
}

void warning(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    logLine("own warning: ", fmt, args);
    va_end(args);
}

void debug(int level, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    logLine(level == 1 ? "own debug 1: " : "own debug: ", fmt, args);
    va_end(args);
}

class String {
public:
    String(const char *text);
    ~String();
    const char *c_str() const { return _text.c_str(); }

private:
    std::string _text;
};

String::String(const char *text) : _text(std::string("<") + text + ">") {}
String::~String() {
    g_log += "own String gone: " + _text + "\n";
}

// Inline, as the library's is: each program's instance of Array<String> is a weak definition.
template <class T> class Array {
public:
    ~Array() {
        g_log += "own Array gone with " + std::to_string(_items.size()) + " items\n";
        for (T *item : _items)
            delete item;
    }
    void push_back(const T &item) { _items.push_back(new T(item)); }

private:
    std::vector<T *> _items;
};

class JsonWriter {
public:
    explicit JsonWriter(FILE *file);
    ~JsonWriter();
    void beginObject();
    bool finish();

private:
    FILE *_file;
};

JsonWriter::JsonWriter(FILE *file) : _file(file) {}
JsonWriter::~JsonWriter() {
    g_log += "own JsonWriter gone\n";
}
void JsonWriter::beginObject() {
    std::fputs("own JsonWriter: {", _file);
}
bool JsonWriter::finish() {
    return std::fputs("}\n", _file) >= 0;
}

namespace {
void useOwnNames() {
    error("%d", 1);
    warning("%d", 2);
    debug(1, "%d", 3);
    {
        Array<String> strings;
        strings.push_back(String("a"));
    }
    JsonWriter writer(stdout);
    writer.beginObject();
    writer.finish();
}

// A CARD whose one script assigns 1 to variable 0: the text names the variable from NAME 4, which the
// archive lacks.
std::vector<uint8_t> cardNamingAVariable() {
    const uint16_t words[] = {0, 0, 1, 1, 1, 7, 0, 0, 1};
    std::vector<uint8_t> bytes;
    for (uint16_t word : words) {
        bytes.push_back(uint8_t(word >> 8));
        bytes.push_back(uint8_t(word & 0xFF));
    }
    return bytes;
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    useOwnNames();
    std::fputs(g_log.c_str(), stdout);
    g_log.clear();

    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        std::vector<char> damaged = bytes;
        damaged.at(13) = 1; // the header's minor version
        mohawk::Archive::fromBytes(damaged.data(), damaged.size(), mohawk::Options(), "the damaged copy");
    } catch (const mohawk::Error &e) {
        std::printf("library error: %s\n", e.what());
    }
    try {
        mohawk::Options options;
        options.trace = std::tmpfile();
        mohawk::Archive archive = mohawk::Archive::fromBytes(bytes.data(), bytes.size(), options, argv[1]);
        std::rewind(options.trace);
        char line[256];
        if (std::fgets(line, sizeof line, options.trace))
            std::printf("library debug: %s", line);
        std::fclose(options.trace);
        std::string text = archive.scriptText("CARD", 1);
        std::printf("library String and Array: %zu bytes of script text, %zu of cross-reference\n",
                    text.size(), archive.crossReference().text.size());

        mohawk::NewResource card;
        card.tag = "CARD";
        card.id = 1;
        card.data = cardNamingAVariable();
        std::vector<uint8_t> written =
            mohawk::writeArchive(mohawk::Layout::Mohawk, {card}, mohawk::WriteOptions());
        mohawk::Options warned;
        warned.onWarning = [](const std::string &message) {
            std::printf("library warning: %s\n", message.c_str());
        };
        mohawk::Archive::fromBytes(written.data(), written.size(), warned, "written").scriptText("CARD", 1);
    } catch (const mohawk::Error &e) {
        std::printf("%s: %s\n", argv[1], e.what());
        return 1;
    }
    // Nothing of the library may have reached this program's own functions.
    std::fputs(g_log.c_str(), stdout);
    return g_log.empty() ? 0 : 1;
}
