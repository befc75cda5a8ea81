#ifndef SCRIPTS_JSON_DOCUMENT_H
#define SCRIPTS_JSON_DOCUMENT_H

// The part of reading a JSON document that knows nothing of what the document holds: the parser's
// events for one value built into a Tree of numbered members, the values read from it with the path
// of the member a message is about, and the file fed to the parser in large blocks. The reader of
// the scripts document (scripts/script_document.h) builds on it.

#include "common/types.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// What a document reader refuses: a syntax error with its line and column, every other fault with
// the path of the member it is about.
class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json_document {

const uint32 kNoKey = (uint32)-1;

// The member names a reader knows, by number, so that finding a member compares numbers. A name it
// does not know gets a number from size() up while the value is read. At most 64 names, so that a
// container notes the ones given in one word.
class KnownKeys {
public:
    KnownKeys(const char *const *names, uint32 count);

    uint32 size() const { return _count; }
    const char *name(uint32 key) const { return _names[key]; }

    // The known name's number, or kNoKey. Names are sorted by their length first, so that a name is
    // compared with the few of its length only.
    uint32 find(std::string_view name) const {
        if (name.size() >= _byLength.size())
            return kNoKey;
        for (const auto &known : _byLength[name.size()])
            if (name == known.first)
                return known.second;
        return kNoKey;
    }

private:
    const char *const *_names;
    uint32 _count;
    std::array<std::vector<std::pair<std::string_view, uint32>>, 32> _byLength;
};

// A name or other bytes from the document as messages show them.
std::string shown(std::string_view text);

enum class Kind : uint8 { kNull, kBoolean, kSigned, kUnsigned, kFloat, kString, kObject, kArray };

// One value as the parser's events give it: its values as nodes in the order they stand, each
// container linking its members or items, the text of its strings in one buffer. The nodes and the
// buffer are kept from value to value, so that reading one allocates little once the largest so far
// has been read.
struct Tree {
    struct Node {
        Kind kind = Kind::kNull;
        uint32 key = kNoKey; // the member's name, in an object
        uint32 next = 0;     // the next member or item of its container; 0 (the root): none
        uint32 first = 0;    // a container's first member or item
        uint32 last = 0;     // a container's last one
        uint32 size = 0;     // a container's number of members or items; a string's length
        uint64 number = 0;   // an integer (a signed one as its bits), a boolean, a string's offset
        double real = 0;
    };

    void clear() {
        nodes.clear();
        text.clear();
        unknownKeys.clear();
        unknownKeyIndex.clear();
    }

    std::string_view keyName(uint32 key) const {
        return key < keys->size() ? std::string_view(keys->name(key)) : unknownKeys[key - keys->size()];
    }

    const KnownKeys *keys = nullptr;
    std::vector<Node> nodes;
    std::string text;
    std::vector<std::string> unknownKeys; // from keys->size() up
    std::unordered_map<std::string, uint32> unknownKeyIndex;
};

// A value of a Tree, or none (a member that is not there).
class Value {
public:
    Value() = default;
    Value(const Tree *tree, uint32 index) : _tree(tree), _index(index) {}

    explicit operator bool() const { return _tree != nullptr; }
    Kind kind() const { return node().kind; }
    bool isObject() const { return kind() == Kind::kObject; }
    bool isArray() const { return kind() == Kind::kArray; }
    bool isString() const { return kind() == Kind::kString; }
    bool isNull() const { return kind() == Kind::kNull; }
    bool isBoolean() const { return kind() == Kind::kBoolean; }
    bool isInteger() const { return kind() == Kind::kSigned || kind() == Kind::kUnsigned; }

    uint32 size() const { return node().size; }
    Value first() const { return node().size ? Value(_tree, node().first) : Value(); }
    Value next() const { return node().next ? Value(_tree, node().next) : Value(); }
    uint32 key() const { return node().key; }
    std::string_view keyName() const { return _tree->keyName(node().key); }

    // The member of an object.
    Value operator[](uint32 key) const {
        for (Value member = first(); member; member = member.next())
            if (member.key() == key)
                return member;
        return Value();
    }
    bool has(uint32 key) const { return (bool)(*this)[key]; }

    std::string_view string() const {
        return std::string_view(_tree->text).substr(node().number, node().size);
    }
    bool boolean() const { return node().number != 0; }
    uint64 number() const { return node().number; }

    // What the value is, for "expected ..." messages; a plain value as it is written.
    std::string describe() const;

private:
    const Tree::Node &node() const { return _tree->nodes[_index]; }

    const Tree *_tree = nullptr;
    uint32 _index = 0;
};

// Builds a Tree from the parser's events for one value. Errors found while building (a member that
// stands twice, nesting deeper than `maxDepth`, which bounds the work and the recursion of what
// reads the tree, an array of more than `maxItems` items, which bounds the tree by what the value
// can say) name the member being built.
class TreeBuilder {
public:
    TreeBuilder(const KnownKeys &keys, size_t maxDepth, std::string tooDeep, uint32 maxItems,
                std::string tooMany)
        : _keys(keys), _maxDepth(maxDepth), _tooDeep(std::move(tooDeep)), _maxItems(maxItems),
          _tooMany(std::move(tooMany)) {
        _tree.keys = &keys;
    }

    // Starts a value that messages call `where` ("archive", "cards[2]").
    void begin(std::string where) {
        _where = std::move(where);
        _tree.clear();
        _open.clear();
        _seenUnknown.clear();
    }

    // Each returns true when the value is complete.
    bool scalar(Kind kind, uint64 number, double real = 0) {
        Tree::Node &node = add(kind);
        node.number = number;
        node.real = real;
        return _open.empty();
    }

    bool string(const std::string &text) {
        Tree::Node &node = add(Kind::kString);
        node.number = _tree.text.size();
        node.size = (uint32)text.size();
        _tree.text += text;
        return _open.empty();
    }

    void open(Kind kind) {
        if (_open.size() + 2 > _maxDepth)
            fail(_tooDeep);
        add(kind);
        _open.push_back({(uint32)_tree.nodes.size() - 1, kNoKey, 0});
    }

    bool close() {
        _open.pop_back();
        return _open.empty();
    }

    void key(const std::string &name) {
        Open &object = _open.back();
        uint32 key = _keys.find(name);
        bool twice;
        if (key != kNoKey) {
            twice = object.seen & ((uint64)1 << key);
            object.seen |= (uint64)1 << key;
        } else {
            auto placed =
                _tree.unknownKeyIndex.emplace(name, _keys.size() + (uint32)_tree.unknownKeys.size());
            if (placed.second)
                _tree.unknownKeys.push_back(name);
            key = placed.first->second;
            twice = !_seenUnknown.insert((uint64)object.node << 32 | key).second;
        }
        object.key = key;
        if (twice)
            fail("member " + shown(name) + " stands twice");
    }

    const Tree &tree() const { return _tree; }
    Value root() const { return Value(&_tree, 0); }

private:
    // An open container: its node and, in an object, the member being built.
    struct Open {
        uint32 node;
        uint32 key;
        uint64 seen; // the known names given so far, one bit each
    };

    Tree::Node &add(Kind kind) {
        if (!_open.empty() && _tree.nodes[_open.back().node].kind == Kind::kArray &&
            _tree.nodes[_open.back().node].size >= _maxItems)
            fail(_tooMany);
        const uint32 index = (uint32)_tree.nodes.size();
        _tree.nodes.emplace_back();
        if (!_open.empty()) {
            Tree::Node &container = _tree.nodes[_open.back().node];
            if (container.size == 0)
                container.first = index;
            else
                _tree.nodes[container.last].next = index;
            container.last = index;
            container.size++;
            _tree.nodes[index].key = _open.back().key;
        }
        _tree.nodes[index].kind = kind;
        return _tree.nodes[index];
    }

    [[noreturn]] void fail(const std::string &problem) const;

    const KnownKeys &_keys;
    const size_t _maxDepth;
    const std::string _tooDeep;
    const uint32 _maxItems;
    const std::string _tooMany;
    std::string _where;
    Tree _tree;
    std::vector<Open> _open;
    std::unordered_set<uint64> _seenUnknown; // (object node, unknown name) pairs given so far
};

// A value built in code, given to a TreeBuilder as the parser would give it.
void buildTree(const nlohmann::json &value, TreeBuilder &builder);

// The member path of the value being read: "cards[2].card.scripts.items[0]". Steps are kept as
// numbers and put into words only for a message.
class Path {
public:
    struct Step {
        uint32 key; // kNoKey for an array index
        size_t index;
    };

    explicit Path(const KnownKeys &keys) : _keys(&keys) {}

    void push(uint32 key) { _steps.push_back({key, 0}); }
    void push(size_t index) { _steps.push_back({kNoKey, index}); }
    void pop() { _steps.pop_back(); }
    void clear() { _steps.clear(); }

    std::string text() const;

private:
    const KnownKeys *_keys;
    std::vector<Step> _steps;
};

class PathStep {
public:
    PathStep(Path &path, uint32 key) : _path(path) { path.push(key); }
    PathStep(Path &path, size_t index) : _path(path) { path.push(index); }
    ~PathStep() { _path.pop(); }
    PathStep(const PathStep &) = delete;
    PathStep &operator=(const PathStep &) = delete;

private:
    Path &_path;
};

// The document read from a FILE in large blocks, with the white space between tokens taken out
// before the parser sees it, one space kept where it parts two numbers or literals: an indented
// document holds four times the bytes of its tokens, the parser's cost goes by the byte, and it keeps
// every byte of white space before a token for its messages (a run of a gigabyte of tabs would take
// gigabytes). The parser then reads the same tokens, so it accepts and refuses the same documents at
// the same token. The raw bytes of the block at hand are kept beside it, so that a position the
// parser names in the bytes it read is found again in the document as it stands (locate()), from a
// pipe as from a file. A NUL byte, which JSON allows nowhere and the parser would take for the end
// of the input, is refused here.
class BlockReader {
public:
    explicit BlockReader(FILE *file) : _file(file) {}

    // The next block's first byte, or null at the end of the file or on an error.
    const char *fill();

    const char *end() const { return _end; }

    // The line and column (from 1) that the parser's `position` (the number of bytes it had read,
    // the one it stopped at included) stands at in the document as it stands.
    void locate(uint64 position, uint64 &line, uint64 &column) const;

private:
    static const size_t kBlockSize = 1 << 16;

    struct State {
        bool inString = false;
        bool escaped = false;
        // The last byte given outside a string. At the start, white space is kept as one space, so
        // that a byte-order mark after it is refused as it would be.
        char previous = 'x';
    };

    // The bytes of `data` with white space outside strings taken out, into `output`, at most
    // `limit` of them; returns their number, with the raw bytes that gave them in `consumed`.
    static size_t squeezed(const char *data, size_t size, char *output, size_t limit, State &state,
                           size_t &consumed);

    // A block as read, and where it stands in the document.
    struct Block {
        std::unique_ptr<char[]> raw{new char[kBlockSize]}; // left unset: every byte read is written first
        size_t rawSize = 0;
        size_t squeezedSize = 0;
        State atStart;                // the squeezing's state where it starts
        uint64 rawBefore = 0;         // the raw bytes before it
        uint64 squeezedBefore = 0;    // the squeezed bytes before it
        uint64 newlinesBefore = 0;    // the line feeds before it
        int64 lastNewlineBefore = -1; // the index of the last of those, or -1
    };

    // The line and column of the raw byte at `index` of the whole document, which lies in `block`
    // or at its end.
    static void lineAndColumn(const Block &block, uint64 index, uint64 &line, uint64 &column);

    FILE *_file;
    std::unique_ptr<char[]> _block{new char[kBlockSize]}; // the squeezed bytes of the current block
    const char *_end = nullptr;
    State _state; // after the current block
    // The block the parser reads and the one before it: the parser may have moved on to the next
    // block when it reports a byte of the last one.
    Block _current;
    Block _previous;
};

// The parser's input: the bytes of a BlockReader one after the other. Its copies share the reader,
// as the parser keeps one copy and its end; the end is the iterator that points at nothing.
class BlockIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    BlockIterator() = default;
    explicit BlockIterator(BlockReader &reader) : _reader(&reader), _at(reader.fill()) {}

    reference operator*() const { return *_at; }
    BlockIterator &operator++() {
        if (++_at == _reader->end())
            _at = _reader->fill();
        return *this;
    }
    BlockIterator operator++(int) {
        BlockIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const BlockIterator &other) const { return _at == other._at; }
    bool operator!=(const BlockIterator &other) const { return _at != other._at; }

private:
    BlockReader *_reader = nullptr;
    const char *_at = nullptr;
};

// The parser's message at the position that `reader` locates: "line 3, column 5: syntax error ...",
// with a long echo of the bytes read ("last read: '...'", "parsing '...'") cut short.
std::string syntaxMessage(const nlohmann::detail::exception &ex, const BlockReader &reader, uint64 position);

// The error of a failed read, from errno.
DocumentError readError();

// Parses the document from `in` with `handler`, which takes the parser's events, throws
// DocumentError for what it refuses, and on a syntax error throws it with syntaxMessage's text.
// The handler is given the reader (setReader) for the position of a syntax error.
template <typename Handler> void parseDocument(FILE *in, Handler &handler) {
    // A file that another program cuts or rewrites while it is read gives a document of two versions,
    // or one that ends early: that is no fault of the document, and what was read of it is not used.
    // Its identity, size and modification time at the start must be the same at the end.
    struct stat atOpen;
    const bool regular = fstat(fileno(in), &atOpen) == 0 && S_ISREG(atOpen.st_mode);
    const auto refuseChanged = [&] {
        struct stat now;
        if (regular && fstat(fileno(in), &now) == 0 &&
            (now.st_dev != atOpen.st_dev || now.st_ino != atOpen.st_ino || now.st_size != atOpen.st_size ||
             now.st_mtim.tv_sec != atOpen.st_mtim.tv_sec || now.st_mtim.tv_nsec != atOpen.st_mtim.tv_nsec))
            throw DocumentError("the file changed while it was read");
    };
    BlockReader reader(in);
    handler.setReader(reader);
    errno = 0;
    try {
        nlohmann::json::sax_parse(BlockIterator(reader), BlockIterator(), &handler);
    } catch (const DocumentError &e) {
        // The end of the input that a failed read made is no fault of the document.
        if (ferror(in))
            throw readError();
        refuseChanged();
        throw;
    }
    if (ferror(in))
        throw readError();
    refuseChanged();
}

} // namespace json_document

#endif
