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
    // Each open container's member that is being built; in the innermost one, the key just read.
    std::vector<std::string> steps;
    for (size_t i = 0; i < _open.size(); i++) {
        const bool inner = i + 1 == _open.size();
        const Tree::Node &container = _tree.nodes[_open[i].node];
        if (container.kind == Kind::kArray && !inner)
            steps.push_back("[" + std::to_string(container.size - 1) + "]");
        else if (container.kind == Kind::kObject && (!inner || _open[i].key != kNoKey))
            steps.push_back("." + std::string(_tree.keyName(_open[i].key)));
    }
    // A path a thousand levels deep says no more than its start and its end.
    const size_t kFirst = 10, kLast = 6;
    std::string path = _where;
    for (size_t i = 0; i < steps.size(); i++) {
        if (steps.size() > kFirst + kLast && i == kFirst) {
            path += "...";
            i = steps.size() - kLast;
        }
        path += steps[i];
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

} // namespace

// The state is kept in locals while the bytes are moved, which the compiler cannot do with members
// that the bytes written might alias.
size_t BlockReader::squeezed(const char *data, size_t size, char *output, size_t limit, State &state,
                             size_t &consumed) {
    const char *in = data;
    const char *const end = data + size;
    char *out = output;
    char *const last = output + limit;
    bool inString = state.inString;
    bool escaped = state.escaped;
    char previous = state.previous;
    while (in < end && out < last) {
        if (inString) {
            if (escaped) {
                *out++ = *in++;
                escaped = false;
                continue;
            }
            while (in < end && out < last && *in != '"' && *in != '\\')
                *out++ = *in++;
            if (in == end || out == last)
                break;
            escaped = *in == '\\';
            inString = escaped;
            *out++ = *in++;
            continue;
        }
        const char c = *in;
        if (isSpace(c)) {
            in++;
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
        in++;
        *out++ = c;
        previous = c;
        inString = c == '"';
    }
    state.inString = inString;
    state.escaped = escaped;
    state.previous = previous;
    consumed = (size_t)(in - data);
    return (size_t)(out - output);
}

const char *BlockReader::fill() {
    for (;;) {
        // The block at hand is done with: it becomes the one before.
        const uint64 rawBefore = _current.rawBefore + _current.rawSize;
        const uint64 squeezedBefore = _current.squeezedBefore + _current.squeezedSize;
        uint64 newlines = _current.newlinesBefore;
        int64 lastNewline = _current.lastNewlineBefore;
        for (size_t i = 0; i < _current.rawSize; i++) {
            if (_current.raw[i] == '\n') {
                newlines++;
                lastNewline = (int64)(_current.rawBefore + i);
            }
        }
        std::swap(_previous, _current);
        _current.rawBefore = rawBefore;
        _current.squeezedBefore = squeezedBefore;
        _current.newlinesBefore = newlines;
        _current.lastNewlineBefore = lastNewline;
        _current.atStart = _state;
        _current.squeezedSize = 0;
        _current.rawSize = fread(_current.raw.get(), 1, kBlockSize, _file);
        if (_current.rawSize == 0)
            return nullptr;
        if (const void *nul = memchr(_current.raw.get(), 0, _current.rawSize)) {
            uint64 line, column;
            lineAndColumn(_current, rawBefore + (uint64)((const char *)nul - _current.raw.get()), line,
                          column);
            throw DocumentError("line " + std::to_string(line) + ", column " + std::to_string(column) +
                                ": a NUL byte, which a JSON document holds nowhere");
        }
        size_t consumed;
        _current.squeezedSize =
            squeezed(_current.raw.get(), _current.rawSize, _block.get(), kBlockSize, _state, consumed);
        if (_current.squeezedSize > 0) {
            _end = _block.get() + _current.squeezedSize;
            return _block.get();
        }
    }
}

void BlockReader::lineAndColumn(const Block &block, uint64 index, uint64 &line, uint64 &column) {
    uint64 newlines = block.newlinesBefore;
    int64 lastNewline = block.lastNewlineBefore;
    for (uint64 i = block.rawBefore; i < index && i < block.rawBefore + block.rawSize; i++) {
        if (block.raw[(size_t)(i - block.rawBefore)] == '\n') {
            newlines++;
            lastNewline = (int64)i;
        }
    }
    // As the parser counts: a line feed ends its line, and the byte it stopped at is counted.
    line = newlines + 1;
    column = (uint64)((int64)index - lastNewline);
}

void BlockReader::locate(uint64 position, uint64 &line, uint64 &column) const {
    // The squeezed byte the parser stopped at (its count includes it), in the block that gave it.
    const uint64 at = position > 0 ? position - 1 : 0;
    const Block &block = at < _current.squeezedBefore && _previous.rawSize > 0 ? _previous : _current;
    if (at >= block.squeezedBefore + block.squeezedSize) {
        // The end of the input, after the last byte.
        lineAndColumn(block, block.rawBefore + block.rawSize, line, column);
        return;
    }
    // The block squeezed again up to that byte.
    const size_t wanted = (size_t)(at < block.squeezedBefore ? 0 : at - block.squeezedBefore) + 1;
    std::unique_ptr<char[]> scratch(new char[wanted]);
    State state = block.atStart;
    size_t consumed;
    squeezed(block.raw.get(), block.rawSize, scratch.get(), wanted, state, consumed);
    lineAndColumn(block, block.rawBefore + (consumed > 0 ? consumed - 1 : 0), line, column);
}

namespace {

// The echo of the bytes read in a message of the parser ("last read: '...'", "parsing '...'"), cut
// to its first bytes when it is long: a number of 5,000 digits or a long string is not repeated.
std::string shortenedEcho(std::string text) {
    const size_t kMaxEcho = 40;
    for (const char *marker : {"last read: '", "parsing '"}) {
        const size_t start = text.find(marker);
        if (start == std::string::npos)
            continue;
        const size_t from = start + strlen(marker);
        const size_t close = text.rfind('\'');
        if (close == std::string::npos || close < from || close - from <= kMaxEcho)
            continue;
        text = text.substr(0, from + kMaxEcho) + "...'" + text.substr(close + 1);
    }
    return text;
}

} // namespace

std::string syntaxMessage(const nlohmann::detail::exception &ex, const BlockReader &reader, uint64 position) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ...", or
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'", which says no place.
    std::string text = ex.what();
    const size_t named = text.find("] ");
    if (named != std::string::npos && text.compare(0, 16, "[json.exception.") == 0)
        text = text.substr(named + 2);
    if (text.compare(0, 11, "parse error") == 0) {
        const size_t colon = text.find(": ");
        text = colon == std::string::npos ? std::string() : text.substr(colon + 2);
    }
    uint64 line, column;
    reader.locate(position, line, column);
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + shortenedEcho(text);
}

DocumentError readError() {
    return DocumentError(std::string("cannot read: ") + strerror(errno ? errno : EIO));
}

} // namespace json_document
