#include "scripts/json_document.h"

#include "tool/tag_text.h"

#include <cassert>
#include <cstring>

namespace json_document {

using nlohmann::json;

KnownKeys::KnownKeys(const char *const *names, uint32 count) : _names(names), _count(count) {
    assert(count <= 64);
    for (uint32 key = 0; key < count; key++) {
        assert(strlen(names[key]) < _byLength.size());
        _byLength[strlen(names[key])].emplace_back(names[key], key);
    }
}

std::string shown(std::string_view text) {
    return "'" + escapeBytes(text.data(), text.size()) + "'";
}

std::string Value::describe() const {
    switch (kind()) {
    case Kind::kObject:
        return "an object";
    case Kind::kArray:
        return "an array";
    case Kind::kString:
        return "a string";
    case Kind::kNull:
        return "null";
    case Kind::kBoolean:
        return boolean() ? "true" : "false";
    case Kind::kSigned:
        return std::to_string((int64)number());
    case Kind::kUnsigned:
        return std::to_string(number());
    case Kind::kFloat:
        return json(node().real).dump();
    }
    return std::string();
}

void TreeBuilder::fail(const std::string &problem) const {
    std::string path = _where;
    // Each open container's member that is being built; in the innermost one, the key just read.
    for (size_t i = 0; i < _open.size(); i++) {
        const bool inner = i + 1 == _open.size();
        const Tree::Node &container = _tree.nodes[_open[i].node];
        if (container.kind == Kind::kArray && !inner)
            path += "[" + std::to_string(container.size - 1) + "]";
        else if (container.kind == Kind::kObject && (!inner || _open[i].key != kNoKey))
            path += "." + std::string(_tree.keyName(_open[i].key));
    }
    throw DocumentError(path + ": " + problem);
}

void buildTree(const json &value, TreeBuilder &builder) {
    switch (value.type()) {
    case json::value_t::object:
        builder.open(Kind::kObject);
        for (const auto &member : value.items()) {
            builder.key(member.key());
            buildTree(member.value(), builder);
        }
        builder.close();
        break;
    case json::value_t::array:
        builder.open(Kind::kArray);
        for (const json &item : value)
            buildTree(item, builder);
        builder.close();
        break;
    case json::value_t::string:
        builder.string(value.get_ref<const std::string &>());
        break;
    case json::value_t::boolean:
        builder.scalar(Kind::kBoolean, value.get<bool>());
        break;
    case json::value_t::number_integer:
        builder.scalar(Kind::kSigned, (uint64)value.get<int64>());
        break;
    case json::value_t::number_unsigned:
        builder.scalar(Kind::kUnsigned, value.get<uint64>());
        break;
    case json::value_t::number_float:
        builder.scalar(Kind::kFloat, 0, value.get<double>());
        break;
    default:
        builder.scalar(Kind::kNull, 0);
        break;
    }
}

std::string Path::text() const {
    std::string text;
    for (const Step &step : _steps) {
        if (step.key != kNoKey) {
            if (!text.empty())
                text += '.';
            text += _keys->name(step.key);
        } else {
            text += "[" + std::to_string(step.index) + "]";
        }
    }
    return text;
}

namespace {

constexpr uint64 kEightSpaces = 0x2020202020202020;

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// A byte after which a token may begin without a space: the end of a string or a structural one.
bool endsToken(char c) {
    return c == '"' || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':';
}

// The parser's events taken for nothing but the first syntax error's message.
struct SyntaxCheck {
    using string_t = json::string_t;

    bool null() { return true; }
    bool boolean(bool /*value*/) { return true; }
    bool number_integer(json::number_integer_t /*value*/) { return true; }
    bool number_unsigned(json::number_unsigned_t /*value*/) { return true; }
    bool number_float(json::number_float_t /*value*/, const string_t & /*text*/) { return true; }
    bool string(string_t & /*value*/) { return true; }
    bool binary(json::binary_t & /*value*/) { return true; }
    bool start_object(std::size_t /*elements*/) { return true; }
    bool start_array(std::size_t /*elements*/) { return true; }
    bool end_object() { return true; }
    bool end_array() { return true; }
    bool key(string_t & /*key*/) { return true; }
    bool parse_error(std::size_t /*position*/, const std::string & /*last_token*/,
                     const nlohmann::detail::exception &ex) {
        error = syntaxMessage(ex);
        return false;
    }

    std::string error;
};

} // namespace

// The state is kept in locals while the bytes are moved, which the compiler cannot do with members
// that the bytes written might alias.
size_t BlockReader::squeezed(char *data, size_t size) {
    const char *in = data;
    const char *const end = data + size;
    char *out = data;
    bool inString = _inString;
    bool escaped = _escaped;
    char previous = _previous;
    while (in < end) {
        if (inString) {
            if (escaped) {
                *out++ = *in++;
                escaped = false;
            }
            while (in < end && *in != '"' && *in != '\\')
                *out++ = *in++;
            if (in == end)
                break;
            escaped = *in == '\\';
            inString = escaped;
            *out++ = *in++;
            continue;
        }
        const char c = *in++;
        if (isSpace(c)) {
            // Indentation comes in long runs of spaces: eight at a time first.
            uint64 eight;
            while (end - in >= 8 && (memcpy(&eight, in, 8), eight == kEightSpaces))
                in += 8;
            while (in < end && isSpace(*in))
                in++;
            if (!endsToken(previous) && !isSpace(previous)) {
                *out++ = ' ';
                previous = ' ';
            }
            continue;
        }
        *out++ = c;
        previous = c;
        inString = c == '"';
    }
    _inString = inString;
    _escaped = escaped;
    _previous = previous;
    return (size_t)(out - data);
}

std::string syntaxMessage(const nlohmann::detail::exception &ex) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
    std::string text = ex.what();
    const std::string at = "parse error at ";
    size_t start = text.find(at);
    if (start != std::string::npos)
        text = text.substr(start + at.size());
    return text;
}

DocumentError readError() {
    return DocumentError(std::string("cannot read: ") + strerror(errno ? errno : EIO));
}

void refuseSyntax(FILE *in, long start, const std::string &squeezedError) {
    if (fseek(in, start, SEEK_SET) != 0)
        throw DocumentError(std::string("cannot read again: ") + strerror(errno));
    BlockReader again(in, false);
    SyntaxCheck check;
    json::sax_parse(BlockIterator(again), BlockIterator(), &check);
    if (ferror(in))
        throw readError();
    // The same tokens, the same syntax error, unless the file changed in between.
    throw DocumentError(check.error.empty() ? squeezedError : check.error);
}

} // namespace json_document
