// The Python module `mohawk` (imported as mohawk._mohawk; mohawk/__init__.py re-exports it), over the
// library's front header.
//
// Every call that reads or decodes runs without the GIL, so threads over separate archives run in
// parallel. What the library reports comes back as Python objects: errors as exceptions by kind
// (OSError for files, KeyError for a resource that is not there, the subclasses of mohawk.Error for
// damaged data), warnings through Python's warnings module as mohawk.ArchiveWarning, once the call is
// done and the GIL is held again.
//
// Tags, names and every other text are str, one character a byte (Latin-1), so no byte is lost:
// text.encode("latin-1") gives the bytes back. The results are dicts and lists built with the C API
// from keys made once, with the cycle collector paused while they are built: a card's scripts are
// thousands of containers, and a collection pass over the millions of a title's costs more than
// building them.

#include "mohawk/mohawk.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// The exceptions and the warning category, made when the module is imported and kept for its life.
PyObject *g_archiveWarning = nullptr;
PyObject *g_error = nullptr;
PyObject *g_notAnArchive = nullptr;
PyObject *g_damagedArchive = nullptr;
PyObject *g_damagedNames = nullptr;
PyObject *g_damagedScripts = nullptr;

// The warnings of the library call running in this thread; null outside one.
thread_local std::vector<std::string> *t_warnings = nullptr;

// The callback captures nothing and looks up t_warnings when it is called, not when the archive is
// opened. An archive opened in one thread can therefore be used from another, and each warning
// lands in the list of the call that caused it.
mohawk::Options archiveOptions() {
    mohawk::Options options;
    options.onWarning = [](const std::string &message) {
        // With onWarning set, the library does not keep messages in Archive::warnings(), so a
        // message that arrives while no withoutGil call runs in this thread is dropped here.
        if (t_warnings)
            t_warnings->push_back(message);
    };
    return options;
}

// Bytes as str, one character a byte.
py::str byteText(const std::string &bytes) {
    // Latin-1 maps byte 0xE9 to U+00E9 and so on for all 256 values, so no byte sequence can be
    // rejected as UTF-8 could. The length is passed, so zero bytes are kept. This calls Python and
    // needs the GIL.
    PyObject *text = PyUnicode_DecodeLatin1(bytes.data(), (Py_ssize_t)bytes.size(), nullptr);
    if (!text)
        throw py::error_already_set();
    // The decode call returned a new reference; stealing hands it to the py::str, where borrowing
    // would add a second count and leak the object.
    return py::reinterpret_steal<py::str>(text);
}

[[noreturn]] void raise(PyObject *type, const std::string &message) {
    PyErr_SetObject(type, byteText(message).ptr());
    throw py::error_already_set();
}

void warn(const std::string &message) {
    if (PyErr_WarnEx(g_archiveWarning, byteText(message).cast<std::string>().c_str(), 1) < 0)
        throw py::error_already_set();
}

// What a library call failed with, kept until the GIL is held again.
struct Failure {
    std::string message;
};

// Runs `work` (a call into the library) without the GIL, keeping its warnings in `warnings` in the
// order they came; returns what it failed with, if anything (the result is then empty).
template <typename Work>
std::optional<Failure> runWithoutGil(std::vector<std::string> &warnings,
                                     std::optional<decltype(std::declval<Work &>()())> &result, Work &work) {
    py::gil_scoped_release release;
    struct Collecting {
        explicit Collecting(std::vector<std::string> *into) { t_warnings = into; }
        ~Collecting() { t_warnings = nullptr; }
        Collecting(const Collecting &) = delete;
        Collecting &operator=(const Collecting &) = delete;
    } collecting(&warnings);
    try {
        result.emplace(work());
    } catch (const mohawk::Error &error) {
        return Failure{error.what()};
    }
    return std::nullopt;
}

// Runs `work` (a call into the library) without the GIL, then gives its warnings to the warnings
// module in the order they came, and then raises its error, if any, as `errorType` (one of the
// mohawk.Error classes). A warning that the warnings filter turns into an exception is raised in its
// place.
template <typename Work> auto withoutGil(PyObject *errorType, Work work) -> decltype(work()) {
    std::vector<std::string> warnings;
    std::optional<decltype(work())> result;
    const std::optional<Failure> failure = runWithoutGil(warnings, result, work);
    for (const std::string &message : warnings)
        warn(message);
    if (failure)
        raise(errorType, failure->message);
    return std::move(*result);
}

// Keeps the cycle collector from running while a result of many containers is built: none of them
// can be in a cycle, and passes over them as they are made cost more than making them.
class CollectorPaused {
public:
    CollectorPaused() {
#if PY_VERSION_HEX >= 0x030A0000
        _wasEnabled = PyGC_Disable();
#else
        py::module_ gc = py::module_::import("gc");
        _wasEnabled = gc.attr("isenabled")().cast<bool>();
        gc.attr("disable")();
#endif
    }
    ~CollectorPaused() {
        if (!_wasEnabled)
            return;
#if PY_VERSION_HEX >= 0x030A0000
        PyGC_Enable();
#else
        py::module_::import("gc").attr("enable")();
#endif
    }
    CollectorPaused(const CollectorPaused &) = delete;
    CollectorPaused &operator=(const CollectorPaused &) = delete;

private:
    bool _wasEnabled = false;
};

// A tag argument: a str of four characters below U+0100 (one character a byte, as every text of the
// module is).
std::string tagBytes(const py::handle &tag) {
    if (!PyUnicode_Check(tag.ptr()))
        throw py::type_error("a tag is a str of four characters, 'CARD'");
        // A str whose characters are all below U+0100 holds one byte a character: they are the bytes.
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(tag.ptr()) < 0)
        throw py::error_already_set();
#endif
    if (PyUnicode_KIND(tag.ptr()) != PyUnicode_1BYTE_KIND)
        throw py::value_error("a tag's characters stand for bytes: each must be below U+0100");
    if (PyUnicode_GET_LENGTH(tag.ptr()) != 4)
        throw py::value_error("a tag is four characters");
    return std::string(static_cast<const char *>(PyUnicode_DATA(tag.ptr())), 4);
}

// The parameter is wider than an id so that an out-of-range number gets this message. Narrowed
// without the check, 65536 would become 0 and silently name another resource.
uint16_t resourceId(long long id) {
    if (id < 0 || id > 0xFFFF)
        throw py::value_error("a resource id is from 0 to 65535");
    return (uint16_t)id;
}

// ---- Results: dicts and lists made with the C API ----

// A new reference, released unless handed on.
using Ref = py::object;

Ref steal(PyObject *object) {
    if (!object)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

Ref number(long long value) {
    return steal(PyLong_FromLongLong(value));
}

Ref boolean(bool value) {
    return py::reinterpret_borrow<py::object>(value ? Py_True : Py_False);
}

Ref none() {
    return py::none();
}

// The keys of every result, made once and interned, so that building a dict makes no string.
struct Keys {
    PyObject *arguments, *arguments_count, *arguments_truncated, *body, *body_count, *body_truncated, *calls,
        *card, *card_links, *cards, *cases, *cases_count, *cases_truncated, *code, *commands, *commands_count,
        *commands_truncated, *external_command, *external_command_name, *external_commands, *failures,
        *has_card, *has_hotspots, *hotspot, *hotspots, *id, *ignored, *leading_words, *marker, *message,
        *name, *numbers, *opcode, *opcode_name, *opcodes, *place, *records, *records_count,
        *records_truncated, *script_type, *scripts, *scripts_count, *scripts_truncated, *severity, *target,
        *target_has_card, *trailing, *truncated, *type, *use, *uses, *value, *variable, *variable_name,
        *variables, *words, *archive, *line, *kind, *resources, *tag;
    // The values of a use and of the default case.
    PyObject *assignment, *increment, *switch_, *defaultCase;
};
Keys *g_keys = nullptr;

PyObject *intern(const char *text) {
    PyObject *key = PyUnicode_InternFromString(text);
    if (!key)
        throw py::error_already_set();
    return key;
}

void makeKeys() {
    g_keys = new Keys();
#define MOHAWK_KEY(name) g_keys->name = intern(#name);
    MOHAWK_KEY(arguments)
    MOHAWK_KEY(arguments_count)
    MOHAWK_KEY(arguments_truncated)
    MOHAWK_KEY(body)
    MOHAWK_KEY(body_count)
    MOHAWK_KEY(body_truncated)
    MOHAWK_KEY(calls)
    MOHAWK_KEY(card)
    MOHAWK_KEY(card_links)
    MOHAWK_KEY(cards)
    MOHAWK_KEY(cases)
    MOHAWK_KEY(cases_count)
    MOHAWK_KEY(cases_truncated)
    MOHAWK_KEY(code)
    MOHAWK_KEY(commands)
    MOHAWK_KEY(commands_count)
    MOHAWK_KEY(commands_truncated)
    MOHAWK_KEY(external_command)
    MOHAWK_KEY(external_command_name)
    MOHAWK_KEY(external_commands)
    MOHAWK_KEY(failures)
    MOHAWK_KEY(has_card)
    MOHAWK_KEY(has_hotspots)
    MOHAWK_KEY(hotspot)
    MOHAWK_KEY(hotspots)
    MOHAWK_KEY(id)
    MOHAWK_KEY(ignored)
    MOHAWK_KEY(leading_words)
    MOHAWK_KEY(marker)
    MOHAWK_KEY(message)
    MOHAWK_KEY(name)
    MOHAWK_KEY(numbers)
    MOHAWK_KEY(line)
    MOHAWK_KEY(opcode)
    MOHAWK_KEY(opcode_name)
    MOHAWK_KEY(opcodes)
    MOHAWK_KEY(place)
    MOHAWK_KEY(records)
    MOHAWK_KEY(records_count)
    MOHAWK_KEY(records_truncated)
    MOHAWK_KEY(script_type)
    MOHAWK_KEY(scripts)
    MOHAWK_KEY(scripts_count)
    MOHAWK_KEY(scripts_truncated)
    MOHAWK_KEY(severity)
    MOHAWK_KEY(target)
    MOHAWK_KEY(target_has_card)
    MOHAWK_KEY(trailing)
    MOHAWK_KEY(truncated)
    MOHAWK_KEY(type)
    MOHAWK_KEY(use)
    MOHAWK_KEY(uses)
    MOHAWK_KEY(value)
    MOHAWK_KEY(variable)
    MOHAWK_KEY(variable_name)
    MOHAWK_KEY(variables)
    MOHAWK_KEY(words)
    MOHAWK_KEY(archive)
    MOHAWK_KEY(kind)
    MOHAWK_KEY(resources)
    MOHAWK_KEY(tag)
#undef MOHAWK_KEY
    g_keys->assignment = intern("assignment");
    g_keys->increment = intern("increment");
    g_keys->switch_ = intern("switch");
    g_keys->defaultCase = intern("default");
}

Ref newDict() {
    return steal(PyDict_New());
}

void set(const Ref &dict, PyObject *key, const Ref &value) {
    if (PyDict_SetItem(dict.ptr(), key, value.ptr()) < 0)
        throw py::error_already_set();
}

void setKey(const Ref &dict, const Ref &key, const Ref &value) {
    if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) < 0)
        throw py::error_already_set();
}

template <typename Items, typename Convert> Ref listOf(const Items &items, Convert convert) {
    Ref list = steal(PyList_New((Py_ssize_t)items.size()));
    Py_ssize_t i = 0;
    for (const auto &item : items)
        PyList_SET_ITEM(list.ptr(), i++, convert(item).release().ptr());
    return list;
}

Ref words(const std::vector<uint16_t> &values) {
    return listOf(values, [](uint16_t word) { return number(word); });
}

// A case value: the default case as "default", any other as its number.
Ref caseValue(uint16_t value) {
    return value == mohawk::Case::kDefault ? py::reinterpret_borrow<py::object>(g_keys->defaultCase)
                                           : number(value);
}

// The opcode names as str, made at most once each.
Ref opcodeName(uint16_t opcode) {
    static std::vector<PyObject *> *names = new std::vector<PyObject *>(0x10000, nullptr);
    PyObject *&name = (*names)[opcode];
    if (!name) {
        const std::string text = mohawk::opcodeName(opcode);
        name = text == "opcode_" + std::to_string(opcode) ? Py_None : byteText(text).release().ptr();
        Py_INCREF(name);
    }
    return py::reinterpret_borrow<py::object>(name);
}

// A name list as str objects, entry i naming number i; None past its end.
class Names {
public:
    explicit Names(const std::vector<std::string> &names) {
        for (const std::string &name : names)
            _names.push_back(byteText(name));
    }
    Ref operator[](uint16_t number) const { return number < _names.size() ? _names[number] : none(); }

private:
    std::vector<Ref> _names;
};

// The names of an archive's scripts, read once per archive.
struct ArchiveNames {
    std::vector<std::string> variables, externalCommands;
};

// Puts a stored list into `d` as `key`: the items as a plain list, then `<key>_count` where the
// stored count differs from the items read, and `<key>_truncated` where the data ran out in it.
template <typename Item, typename Convert>
void putList(const Ref &d, PyObject *key, PyObject *countKey, PyObject *truncatedKey,
             const mohawk::StoredList<Item> &stored, Convert convert) {
    set(d, key, listOf(stored.items, convert));
    if (stored.count != stored.items.size())
        set(d, countKey, number(stored.count));
    if (stored.truncated)
        set(d, truncatedKey, boolean(true));
}

// The decoded scripts as dicts and lists: the members of `mohawk scripts --json`'s card object, each
// stored list a plain list, a case's value "default" for the default case, names beside numbers.
class ScriptsAsDicts {
public:
    ScriptsAsDicts(const Names &variableNames, const Names &externalCommandNames)
        : _variableNames(variableNames), _externalCommandNames(externalCommandNames) {}

    Ref card(const mohawk::CardScripts &card) const {
        const Keys &k = *g_keys;
        Ref d = newDict();
        set(d, k.leading_words, words(card.leadingWords));
        if (card.scripts)
            scriptList(d, *card.scripts);
        resourceEnd(d, card.truncated, card.trailing);
        return d;
    }

    Ref hotspots(const mohawk::HotspotScripts &hotspots) const {
        const Keys &k = *g_keys;
        Ref d = newDict();
        if (hotspots.hotspots) {
            putList(d, k.records, k.records_count, k.records_truncated, *hotspots.hotspots,
                    [this, &k](const mohawk::Hotspot &hotspot) {
                        Ref record = newDict();
                        set(record, k.words, words(hotspot.words));
                        if (hotspot.scripts)
                            scriptList(record, *hotspot.scripts);
                        return record;
                    });
        }
        resourceEnd(d, hotspots.truncated, hotspots.trailing);
        return d;
    }

private:
    static void resourceEnd(const Ref &d, bool truncated, const std::vector<uint8_t> &trailing) {
        set(d, g_keys->truncated, boolean(truncated));
        set(d, g_keys->trailing,
            steal(PyBytes_FromStringAndSize(reinterpret_cast<const char *>(trailing.data()),
                                            (Py_ssize_t)trailing.size())));
    }

    void scriptList(const Ref &d, const mohawk::ScriptList &scripts) const {
        const Keys &k = *g_keys;
        putList(d, k.scripts, k.scripts_count, k.scripts_truncated, scripts,
                [this, &k](const mohawk::Script &script) {
                    Ref s = newDict();
                    set(s, k.type, number(script.type));
                    if (script.commands)
                        commandList(s, k.commands, k.commands_count, k.commands_truncated, *script.commands);
                    return s;
                });
    }

    void commandList(const Ref &d, PyObject *key, PyObject *countKey, PyObject *truncatedKey,
                     const mohawk::CommandList &commands) const {
        putList(d, key, countKey, truncatedKey, commands,
                [this](const mohawk::Command &command) { return this->command(command); });
    }

    Ref command(const mohawk::Command &command) const {
        const Keys &k = *g_keys;
        Ref d = newDict();
        set(d, k.opcode, number(command.opcode));
        set(d, k.opcode_name, opcodeName(command.opcode));
        if (command.ignored)
            set(d, k.ignored, number(*command.ignored));
        if (command.marker)
            set(d, k.marker, number(*command.marker));
        if (command.variable) {
            set(d, k.variable, number(*command.variable));
            set(d, k.variable_name, _variableNames[*command.variable]);
        }
        if (command.value)
            set(d, k.value, number(*command.value));
        if (command.externalCommand) {
            set(d, k.external_command, number(*command.externalCommand));
            set(d, k.external_command_name, _externalCommandNames[*command.externalCommand]);
        }
        if (command.arguments) {
            putList(d, k.arguments, k.arguments_count, k.arguments_truncated, *command.arguments,
                    [](uint16_t argument) { return number(argument); });
        }
        if (command.cases) {
            putList(d, k.cases, k.cases_count, k.cases_truncated, *command.cases,
                    [this, &k](const mohawk::Case &scriptCase) {
                        Ref c = newDict();
                        set(c, k.value, caseValue(scriptCase.value));
                        if (scriptCase.body)
                            commandList(c, k.body, k.body_count, k.body_truncated, *scriptCase.body);
                        return c;
                    });
        }
        return d;
    }

    const Names &_variableNames;
    const Names &_externalCommandNames;
};

// A place as every result gives it: the card, the hotspot (None for the card's own scripts), the
// script's type, and the cases taken down to the command with each variable's name.
Ref place(const mohawk::Place &from, const Names &variableNames) {
    const Keys &k = *g_keys;
    Ref d = newDict();
    set(d, k.card, number(from.card));
    set(d, k.hotspot, from.hotspot ? number(*from.hotspot) : none());
    set(d, k.script_type, number(from.scriptType));
    set(d, k.cases, listOf(from.cases, [&](const mohawk::CaseStep &step) {
            Ref c = newDict();
            set(c, k.variable, number(step.variable));
            set(c, k.variable_name, variableNames[step.variable]);
            set(c, k.value, caseValue(step.value));
            return c;
        }));
    return d;
}

// The cross-reference as dicts and lists: the members of `mohawk xref --json`, with the variables,
// the external commands and the opcodes keyed by number.
Ref crossReferenceAsDicts(const mohawk::CrossReference &xref) {
    const Keys &k = *g_keys;
    const Names variableNames(xref.variableNames), externalCommandNames(xref.externalCommandNames);
    auto placeOf = [&](const mohawk::Place &from) { return place(from, variableNames); };
    // Uses come sorted by number: one entry per number, with its name and its uses.
    auto grouped = [](const auto &items, auto numberOf, const Names &names, PyObject *listKey, auto convert) {
        Ref groups = newDict();
        for (size_t i = 0; i < items.size();) {
            const uint16_t n = numberOf(items[i]);
            size_t end = i;
            while (end < items.size() && numberOf(items[end]) == n)
                end++;
            Ref members = steal(PyList_New((Py_ssize_t)(end - i)));
            for (size_t j = i; j < end; j++)
                PyList_SET_ITEM(members.ptr(), (Py_ssize_t)(j - i), convert(items[j]).release().ptr());
            Ref group = newDict();
            set(group, g_keys->name, names[n]);
            set(group, listKey, members);
            setKey(groups, number(n), group);
            i = end;
        }
        return groups;
    };

    Ref d = newDict();
    set(d, k.cards, listOf(xref.cards, [&](const mohawk::Card &card) {
            Ref c = newDict();
            set(c, k.id, number(card.id));
            set(c, k.name, byteText(card.name));
            set(c, k.has_card, boolean(card.hasCard));
            set(c, k.has_hotspots, boolean(card.hasHotspots));
            return c;
        }));
    set(d, k.variables,
        grouped(
            xref.variableUses, [](const mohawk::VariableUse &use) { return use.variable; }, variableNames,
            k.uses,
            [&](const mohawk::VariableUse &use) {
                Ref u = newDict();
                PyObject *kinds[] = {k.assignment, k.increment, k.switch_};
                set(u, k.use, py::reinterpret_borrow<py::object>(kinds[(int)use.kind]));
                if (use.kind == mohawk::VariableUse::Kind::Switch)
                    set(u, k.cases, listOf(use.caseValues, caseValue));
                else
                    set(u, k.value, number(use.value));
                set(u, k.place, placeOf(use.place));
                return u;
            }));
    set(d, k.external_commands,
        grouped(
            xref.externalCalls, [](const mohawk::ExternalCall &call) { return call.command; },
            externalCommandNames, k.calls,
            [&](const mohawk::ExternalCall &call) {
                Ref c = newDict();
                set(c, k.arguments, words(call.arguments));
                set(c, k.place, placeOf(call.place));
                return c;
            }));
    Ref opcodes = newDict();
    for (const mohawk::OpcodeUse &use : xref.opcodes) {
        Ref o = newDict();
        set(o, k.opcode_name, opcodeName(use.opcode));
        set(o, k.uses, number(use.uses));
        set(o, k.cards, number(use.cards));
        setKey(opcodes, number(use.opcode), o);
    }
    set(d, k.opcodes, opcodes);
    std::vector<uint16_t> withCard;
    for (const mohawk::Card &card : xref.cards) {
        if (card.hasCard)
            withCard.push_back(card.id);
    }
    set(d, k.card_links, listOf(xref.links, [&](const mohawk::CardLink &link) {
            Ref l = newDict();
            set(l, k.opcode, number(link.opcode));
            set(l, k.opcode_name, opcodeName(link.opcode));
            set(l, k.arguments, words(link.arguments));
            set(l, k.target, link.targetCard ? number(*link.targetCard) : none());
            set(l, k.target_has_card,
                link.targetCard
                    ? boolean(std::binary_search(withCard.begin(), withCard.end(), *link.targetCard))
                    : none());
            set(l, k.place, placeOf(link.place));
            return l;
        }));
    set(d, k.failures, listOf(xref.failures, [&](const mohawk::CardFailure &failure) {
            Ref f = newDict();
            set(f, k.card, number(failure.card));
            set(f, k.message, byteText(failure.message));
            return f;
        }));
    return d;
}

// ---- Archives ----

// One row of an archive's directory, its text as str.
struct PyResource {
    py::str tag;
    uint16_t id = 0;
    py::str name;
    uint8_t flags = 0;
    uint32_t size = 0;
};

// An open archive. The library's archive is shared with the calls running on it without the GIL, so
// that close() in another thread ends it only when they are done.
struct PyArchive {
    std::shared_ptr<const mohawk::Archive> archive; // null once closed
    std::string name;                               // the path as given, or what stands for the bytes
    std::string layout;
    py::tuple resources;                       // of PyResource, in directory order
    py::tuple cards;                           // the ids with a CARD or HSPT, ascending
    std::shared_ptr<const ArchiveNames> names; // read at the first call that needs them
    bool namesReadable = false;                // script_text has found both name lists readable

    std::shared_ptr<const mohawk::Archive> open() const {
        if (!archive)
            throw py::value_error("I/O operation on a closed archive");
        return archive;
    }
};

// The path of a str, bytes or os.PathLike as the file system takes it.
std::string fileSystemPath(const py::handle &path) {
    // os.fsencode encodes a str with Python's file system encoding and error handler, leaves bytes
    // as they are and raises TypeError for other types. It is a Python call, so it has to come
    // before withoutGil.
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

bool isPath(const py::handle &source) {
    return PyUnicode_Check(source.ptr()) || PyBytes_Check(source.ptr()) ||
           PyObject_HasAttrString(source.ptr(), "__fspath__");
}

// A path the library could not open: the OSError of its kind (FileNotFoundError, PermissionError,
// IsADirectoryError...) with errno and filename, as open() itself would raise it.
[[noreturn]] void raiseFileError(const py::handle &pathObject, const std::string &path,
                                 const std::string &message) {
    int number = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        number = errno;
    } else {
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
            number = EISDIR;
        ::close(fd);
    }
    if (number == 0)
        raise(g_error, message);
    errno = number;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, pathObject.ptr());
    throw py::error_already_set();
}

PyArchive makeArchive(std::unique_ptr<mohawk::Archive> opened, std::string name) {
    PyArchive a;
    a.name = std::move(name);
    a.layout = mohawk::layoutName(opened->layout());
    const std::vector<mohawk::Resource> &resources = opened->resources();
    a.resources = py::tuple(resources.size());
    std::vector<uint16_t> cards;
    for (size_t i = 0; i < resources.size(); i++) {
        const mohawk::Resource &r = resources[i];
        a.resources[i] = py::cast(PyResource{byteText(r.tag), r.id, byteText(r.name), r.flags, r.size});
        if (r.tag == "CARD" || r.tag == "HSPT")
            cards.push_back(r.id);
    }
    std::sort(cards.begin(), cards.end());
    cards.erase(std::unique(cards.begin(), cards.end()), cards.end());
    a.cards = py::tuple(cards.size());
    for (size_t i = 0; i < cards.size(); i++)
        a.cards[i] = number(cards[i]);
    a.archive = std::move(opened);
    return a;
}

// An error of opening: "not an archive" or a damaged directory.
PyObject *openErrorType(const std::string &message) {
    static const std::string notAnArchive = "is not a Mohawk archive of any known layout";
    return message.size() >= notAnArchive.size() && message.compare(message.size() - notAnArchive.size(),
                                                                    notAnArchive.size(), notAnArchive) == 0
               ? g_notAnArchive
               : g_damagedArchive;
}

PyArchive fromBuffer(const py::handle &data, const std::string &name) {
    if (!PyObject_CheckBuffer(data.ptr()))
        throw py::type_error("the bytes of an archive are bytes, bytearray or memoryview");
    py::buffer_info view = py::reinterpret_borrow<py::buffer>(data).request();
    if (view.ndim > 1 || (view.ndim == 1 && view.strides[0] != view.itemsize))
        throw py::value_error("the bytes of an archive must lie in one contiguous run");
    const void *bytes = view.ptr;
    const size_t size = (size_t)(view.size * view.itemsize);
    std::optional<std::string> failure;
    std::unique_ptr<mohawk::Archive> opened = withoutGil(g_error, [&]() -> std::unique_ptr<mohawk::Archive> {
        try {
            return std::make_unique<mohawk::Archive>(
                mohawk::Archive::fromBytes(bytes, size, archiveOptions(), name));
        } catch (const mohawk::Error &error) {
            failure = error.what();
            return nullptr;
        }
    });
    if (failure)
        raise(openErrorType(*failure), *failure);
    return makeArchive(std::move(opened), name);
}

PyArchive openArchive(const py::object &source) {
    if (!isPath(source)) {
        if (!PyObject_HasAttrString(source.ptr(), "read"))
            throw py::type_error(
                "mohawk.open takes a path (str, bytes, os.PathLike) or a binary file object; "
                "mohawk.from_bytes takes the bytes of an archive");
        // A file object: its bytes from where it stands, named by its name where it has one.
        py::object data = source.attr("read")();
        if (!PyBytes_Check(data.ptr()))
            throw py::type_error("the file object must be opened in binary mode (read() gives bytes)");
        py::object fileName = py::getattr(source, "name", py::none());
        return fromBuffer(data,
                          PyUnicode_Check(fileName.ptr()) ? fileName.cast<std::string>() : "the file object");
    }
    const std::string path = fileSystemPath(source);
    std::optional<std::string> failure;
    std::unique_ptr<mohawk::Archive> opened = withoutGil(g_error, [&]() -> std::unique_ptr<mohawk::Archive> {
        try {
            return std::make_unique<mohawk::Archive>(mohawk::Archive::open(path, archiveOptions()));
        } catch (const mohawk::Error &error) {
            failure = error.what();
            return nullptr;
        }
    });
    if (failure) {
        if (failure->rfind("cannot open '", 0) == 0)
            raiseFileError(source, path, *failure);
        raise(openErrorType(*failure), *failure);
    }
    return makeArchive(std::move(opened), path);
}

// The resource with this tag and id as the archive's Resource object, or null.
PyObject *findResource(const PyArchive &a, const mohawk::Archive &archive, const std::string &tag,
                       uint16_t id) {
    const mohawk::Resource *found = archive.find(tag, id);
    return found ? a.resources[(size_t)(found - archive.resources().data())].ptr() : nullptr;
}

[[noreturn]] void raiseMissing(const std::string &tag, uint16_t id) {
    raise(PyExc_KeyError, "No '" + tag + "' resource with id " + std::to_string(id));
}

// The archive's name lists, read once. A damaged list is a warning and reads as empty, so that the
// scripts still come back, with no names.
std::shared_ptr<const ArchiveNames> archiveNames(PyArchive &a,
                                                 const std::shared_ptr<const mohawk::Archive> &archive) {
    if (a.names)
        return a.names;
    std::vector<std::string> failures;
    auto names = withoutGil(g_error, [&] {
        auto n = std::make_shared<ArchiveNames>();
        try {
            n->externalCommands = archive->externalCommandNames();
        } catch (const mohawk::Error &error) {
            failures.emplace_back(error.what());
        }
        try {
            n->variables = archive->variableNames();
        } catch (const mohawk::Error &error) {
            failures.emplace_back(error.what());
        }
        return n;
    });
    for (const std::string &failure : failures)
        warn(failure + "; its names are left out");
    a.names = names;
    return a.names;
}

// Raises DamagedNamesError when a name list is damaged, so that script_text tells it from the
// scripts' own errors (DamagedScriptsError). The library keeps the lists it has read, so once both
// have read well they cannot fail again and are not looked at again. Their warnings are the text's
// own, which scriptText gives again at each call as mohawk-scripts does at each run: they are given
// here only before the error.
void requireReadableNames(PyArchive &a, const std::shared_ptr<const mohawk::Archive> &archive) {
    if (a.namesReadable)
        return;
    std::vector<std::string> warnings;
    std::optional<bool> read;
    auto work = [&] {
        archive->externalCommandNames();
        archive->variableNames();
        return true;
    };
    const std::optional<Failure> failure = runWithoutGil(warnings, read, work);
    if (failure) {
        for (const std::string &message : warnings)
            warn(message);
        raise(g_damagedNames, failure->message);
    }
    a.namesReadable = true;
}

Ref scriptsOfCard(PyArchive &a, long long id) {
    const uint16_t i = resourceId(id);
    std::shared_ptr<const mohawk::Archive> archive = a.open();
    const mohawk::Resource *card = archive->find("CARD", i);
    const mohawk::Resource *hotspots = archive->find("HSPT", i);
    if (!card && !hotspots)
        raise(PyExc_KeyError, "No 'CARD' or 'HSPT' resource with id " + std::to_string(i));
    std::shared_ptr<const ArchiveNames> names = archiveNames(a, archive);
    struct Decoded {
        std::optional<mohawk::CardScripts> card;
        std::optional<mohawk::HotspotScripts> hotspots;
    };
    Decoded decoded = withoutGil(g_damagedScripts, [&] {
        Decoded d;
        if (card)
            d.card = archive->cardScripts(i);
        if (hotspots)
            d.hotspots = archive->hotspotScripts(i);
        return d;
    });
    CollectorPaused paused;
    const Names variableNames(names->variables), externalCommandNames(names->externalCommands);
    const ScriptsAsDicts dicts(variableNames, externalCommandNames);
    const Keys &k = *g_keys;
    Ref d = newDict();
    set(d, k.id, number(i));
    set(d, k.name, byteText(card ? card->name : hotspots->name));
    set(d, k.card, decoded.card ? dicts.card(*decoded.card) : none());
    set(d, k.hotspots, decoded.hotspots ? dicts.hotspots(*decoded.hotspots) : none());
    return d;
}

std::string archiveRepr(const PyArchive &a) {
    std::string text = "<mohawk.Archive " + py::repr(byteText(a.name)).cast<std::string>();
    if (!a.archive)
        return text + " (closed)>";
    return text + ": " + a.layout + ", " + std::to_string(a.resources.size()) + " resources, " +
           std::to_string(a.cards.size()) + " cards>";
}

// Tag and id from the key of a[tag, id] and (tag, id) in a.
std::pair<std::string, uint16_t> resourceKey(const py::handle &key) {
    if (!PyTuple_Check(key.ptr()) || PyTuple_GET_SIZE(key.ptr()) != 2)
        throw py::type_error("a resource is looked up as archive[tag, id]: archive['CARD', 1]");
    py::tuple pair = py::reinterpret_borrow<py::tuple>(key);
    return {tagBytes(pair[0]), resourceId(pair[1].cast<long long>())};
}

// ---- Lint ----

Ref lintFindings(const py::iterable &archives, const std::vector<uint16_t> &start,
                 const std::vector<std::string> &ignore) {
    std::vector<std::shared_ptr<const mohawk::Archive>> held;
    for (const py::handle &item : archives) {
        if (!py::isinstance<PyArchive>(item))
            throw py::type_error("lint takes the Archive objects of a title");
        held.push_back(item.cast<const PyArchive &>().open());
    }
    mohawk::LintOptions options;
    options.startCards = start;
    options.ignore = ignore;
    std::vector<const mohawk::Archive *> title;
    title.reserve(held.size());
    for (const auto &archive : held)
        title.push_back(archive.get());
    std::optional<std::string> failure;
    std::vector<mohawk::Finding> findings = withoutGil(g_error, [&] {
        try {
            return mohawk::lint(title, options);
        } catch (const mohawk::Error &error) {
            failure = error.what();
            return std::vector<mohawk::Finding>();
        }
    });
    if (failure && failure->rfind("unknown lint code", 0) == 0)
        throw py::value_error(*failure);
    if (failure)
        raise(g_damagedNames, *failure);
    // Each archive's names, for the variables of the places.
    std::vector<Names> variableNames;
    for (const auto &archive : held) {
        std::vector<std::string> names;
        try {
            names = archive->variableNames();
        } catch (const mohawk::Error &) {
        }
        variableNames.emplace_back(names);
    }
    CollectorPaused paused;
    const Keys &k = *g_keys;
    return listOf(findings, [&](const mohawk::Finding &finding) {
        Ref f = newDict();
        set(f, k.code, byteText(finding.code));
        set(f, k.severity, byteText(finding.severity));
        set(f, k.archive, number((long long)finding.archive));
        set(f, k.card, finding.card ? number(*finding.card) : none());
        set(f, k.place, finding.place ? place(*finding.place, variableNames[finding.archive]) : none());
        set(f, k.line, finding.place ? number(finding.line) : none());
        set(f, k.message, byteText(finding.message));
        set(f, k.numbers, listOf(finding.numbers, [](uint32_t n) { return number(n); }));
        return f;
    });
}

PyObject *newException(const char *name, const char *doc, PyObject *base) {
    PyObject *type = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
    if (!type)
        throw py::error_already_set();
    return type;
}

} // namespace

PYBIND11_MODULE(_mohawk, m) {
    m.doc() = "Mohawk resource archives: their resources, the scripts of their cards, the cross-reference "
              "of those scripts and what lint finds in them.";
    m.attr("__version__") = MOHAWK_VERSION;
    makeKeys();
    // Each docstring starts with its signature in the form that inspect.signature and help() read.
    py::options options;
    options.disable_function_signatures();

    g_error =
        newException("mohawk.Error",
                     "Data the library cannot read: the base of NotAnArchiveError, DamagedArchiveError, "
                     "DamagedNamesError and DamagedScriptsError. str(e) is the message the mohawk "
                     "command prints.",
                     PyExc_Exception);
    g_notAnArchive = newException("mohawk.NotAnArchiveError", "Bytes of no known archive layout.", g_error);
    g_damagedArchive =
        newException("mohawk.DamagedArchiveError",
                     "An archive whose directory cannot be read ('Resource directory is damaged').", g_error);
    g_damagedNames = newException("mohawk.DamagedNamesError",
                                  "A NAME resource (the names of variables or external commands) that cannot "
                                  "be read ('NAME' resource 3 is damaged).",
                                  g_error);
    g_damagedScripts = newException("mohawk.DamagedScriptsError",
                                    "Scripts that cannot be decoded ('Script nesting too deep').", g_error);
    g_archiveWarning = newException(
        "mohawk.ArchiveWarning",
        "A warning about an archive's data, as the mohawk command prints it after 'WARNING: ' (a missing "
        "NAME resource, an archive cut short); the call still returns.",
        PyExc_UserWarning);
    m.attr("Error") = py::handle(g_error);
    m.attr("NotAnArchiveError") = py::handle(g_notAnArchive);
    m.attr("DamagedArchiveError") = py::handle(g_damagedArchive);
    m.attr("DamagedNamesError") = py::handle(g_damagedNames);
    m.attr("DamagedScriptsError") = py::handle(g_damagedScripts);
    m.attr("ArchiveWarning") = py::handle(g_archiveWarning);

    py::class_<PyResource>(m, "Resource", "One row of an archive's directory.")
        .def_readonly("tag", &PyResource::tag, "The tag, four characters: 'CARD'.")
        .def_readonly("id", &PyResource::id, "The resource's number, 0 to 65535.")
        .def_readonly("name", &PyResource::name, "The directory's name of the resource, '' when it has none.")
        .def_readonly("flags", &PyResource::flags, "The directory's flag byte of the resource.")
        .def_readonly("size", &PyResource::size, "The size in bytes the directory gives.")
        .def("__repr__",
             [](const PyResource &r) {
                 return "Resource(tag=" + py::repr(r.tag).cast<std::string>() +
                        ", id=" + std::to_string(r.id) + ", name=" + py::repr(r.name).cast<std::string>() +
                        ", flags=" + std::to_string(r.flags) + ", size=" + std::to_string(r.size) + ")";
             })
        .def("__eq__",
             [](const PyResource &a, const py::object &b) -> py::object {
                 if (!py::isinstance<PyResource>(b))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 const PyResource &other = b.cast<const PyResource &>();
                 return py::bool_(a.tag.equal(other.tag) && a.id == other.id && a.name.equal(other.name) &&
                                  a.flags == other.flags && a.size == other.size);
             })
        .def("__hash__", [](const PyResource &r) {
            return py::hash(py::make_tuple(r.tag, r.id, r.name, r.flags, r.size));
        });

    py::class_<PyArchive>(
        m, "Archive",
        "An open archive of any layout, from mohawk.open or mohawk.from_bytes. Its directory "
        "is read once, when it is opened; every call reads afresh. A context manager: the "
        "file closes at the end of the with block, or at close(). Calls on one archive from "
        "several threads take turns; separate archives run in parallel.")
        .def_property_readonly(
            "layout", [](const PyArchive &a) { return a.layout; },
            "The layout as `mohawk list` names it: 'Mohawk (MHWK/RSRC)', 'Old Mohawk (Macintosh)', "
            "'Old Mohawk (Windows)' or 'CSWorld Deluxe'.")
        .def_property_readonly(
            "name", [](const PyArchive &a) { return byteText(a.name); },
            "The path it was opened from, or what stands for its bytes in messages ('the bytes').")
        .def_property_readonly(
            "resources", [](const PyArchive &a) { return a.resources; },
            "Every resource, in directory order.")
        .def_property_readonly(
            "cards", [](const PyArchive &a) { return a.cards; },
            "The ids that have a CARD or an HSPT resource, ascending: those scripts() takes.")
        .def_property_readonly(
            "closed", [](const PyArchive &a) { return !a.archive; }, "Whether close() has been called.")
        .def("__len__", [](const PyArchive &a) { return a.resources.size(); })
        .def("__iter__", [](const PyArchive &a) { return py::iter(a.resources); })
        .def("__getitem__",
             [](const PyArchive &a, const py::handle &key) -> py::object {
                 auto [tag, id] = resourceKey(key);
                 PyObject *found = findResource(a, *a.open(), tag, id);
                 if (!found)
                     raiseMissing(tag, id);
                 return py::reinterpret_borrow<py::object>(found);
             })
        .def("__contains__",
             [](const PyArchive &a, const py::handle &key) {
                 auto [tag, id] = resourceKey(key);
                 return findResource(a, *a.open(), tag, id) != nullptr;
             })
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PyArchive &a, const py::handle &, const py::handle &,
                            const py::handle &) { a.archive.reset(); })
        .def("__repr__", &archiveRepr)
        .def(
            "close", [](PyArchive &a) { a.archive.reset(); },
            "close($module, self)\n--\n\nCloses the file (a call still running on another thread finishes "
            "first). Calls after it raise "
            "ValueError; closing again does nothing.")
        .def(
            "find",
            [](const PyArchive &a, const py::handle &tag, long long id) -> py::object {
                PyObject *found = findResource(a, *a.open(), tagBytes(tag), resourceId(id));
                return found ? py::reinterpret_borrow<py::object>(found) : py::none();
            },
            py::arg("tag"), py::arg("id"),
            "find($module, self, tag, id)\n--\n\nThe resource with this tag and id, or None.")
        .def(
            "read",
            [](const PyArchive &a, const py::handle &tag, long long id) {
                const std::string t = tagBytes(tag);
                const uint16_t i = resourceId(id);
                std::shared_ptr<const mohawk::Archive> archive = a.open();
                if (!archive->find(t, i))
                    raiseMissing(t, i);
                std::vector<uint8_t> data = withoutGil(g_error, [&] { return archive->read(t, i); });
                return py::bytes(reinterpret_cast<const char *>(data.data()), data.size());
            },
            py::arg("tag"), py::arg("id"),
            "read($module, self, tag, id)\n--\n\nThe bytes of a resource; KeyError when it is not there.")
        .def(
            "script_text",
            [](PyArchive &a, const py::handle &tag, long long id) {
                const std::string t = tagBytes(tag);
                const uint16_t i = resourceId(id);
                if (t != "CARD" && t != "HSPT")
                    throw py::value_error("script_text takes a CARD or an HSPT resource");
                std::shared_ptr<const mohawk::Archive> archive = a.open();
                if (!archive->find(t, i))
                    raiseMissing(t, i);
                requireReadableNames(a, archive);
                return byteText(withoutGil(g_damagedScripts, [&] { return archive->scriptText(t, i); }));
            },
            py::arg("tag"), py::arg("id"),
            "script_text($module, self, tag, id)\n--\n\nThe scripts of a CARD or HSPT resource exactly as "
            "mohawk-scripts prints them. KeyError when it "
            "is not there, DamagedNamesError or DamagedScriptsError where mohawk-scripts stops with an "
            "error.")
        .def(
            "scripts", &scriptsOfCard, py::arg("id"),
            "scripts($module, self, id)\n--\n\nThe decoded scripts of card `id`, every stored word kept (see "
            "the README). KeyError when the id "
            "has neither a CARD nor an HSPT resource, DamagedScriptsError when one of them cannot be decoded "
            "(nesting too deep). A damaged name list is a warning: the names are then None.")
        .def(
            "xref",
            [](const PyArchive &a) {
                std::shared_ptr<const mohawk::Archive> archive = a.open();
                mohawk::CrossReference xref =
                    withoutGil(g_damagedNames, [&] { return archive->crossReference(); });
                CollectorPaused paused;
                return crossReferenceAsDicts(xref);
            },
            "xref($module, self)\n--\n\nThe cross-reference of every card's scripts (see the README). "
            "DamagedNamesError when a name "
            "list is damaged.")
        .def(
            "check",
            [](const PyArchive &a) {
                std::shared_ptr<const mohawk::Archive> archive = a.open();
                std::vector<mohawk::Problem> problems = withoutGil(g_error, [&] { return archive->check(); });
                const Keys &k = *g_keys;
                return listOf(problems, [&](const mohawk::Problem &problem) {
                    Ref p = newDict();
                    set(p, k.kind, byteText(problem.kind));
                    set(p, k.message, byteText(problem.message));
                    set(p, k.card, problem.card ? number(*problem.card) : none());
                    set(p, k.resources, listOf(problem.resources, [&](const mohawk::ResourceKey &resource) {
                            Ref r = newDict();
                            set(r, k.tag, byteText(resource.tag));
                            set(r, k.id, number(resource.id));
                            return r;
                        }));
                    return p;
                });
            },
            "check($module, self)\n--\n\nThe problems `mohawk check` reports, in its order: it reads the "
            "whole "
            "archive and decodes every CARD, HSPT and NAME resource. An empty list for an archive without a "
            "problem.")
        .def(
            "md5",
            [](const PyArchive &a) {
                std::shared_ptr<const mohawk::Archive> archive = a.open();
                return withoutGil(g_error, [&] { return archive->md5(); });
            },
            "md5($module, self)\n--\n\nThe MD5 digest of the whole archive, as 32 lowercase hex digits.");

    m.def(
        "md5",
        [](const py::object &path, long long length) {
            if (length < 0)
                throw py::value_error("a length is 0 (the whole file) or more");
            const std::string p = fileSystemPath(path);
            std::optional<std::string> failure;
            std::string digest = withoutGil(g_error, [&] {
                try {
                    return mohawk::md5File(p, (uint64_t)length);
                } catch (const mohawk::Error &error) {
                    failure = error.what();
                    return std::string();
                }
            });
            if (failure)
                raiseFileError(path, p, *failure);
            return digest;
        },
        py::arg("path"), py::arg("length") = 0,
        "md5($module, path, length=0)\n--\n\nThe MD5 digest of the file's first `length` bytes (of the whole "
        "file when 0), as 32 lowercase hex "
        "digits. OSError when the file cannot be opened or read.");
    m.def("open", &openArchive, py::arg("source"),
          "open($module, source)\n--\n\nOpens an archive from a path (str, bytes or os.PathLike) or a binary "
          "file object, of whichever "
          "layout its first bytes show. OSError when the file cannot be opened, NotAnArchiveError or "
          "DamagedArchiveError when it cannot be read as an archive.");
    m.def(
        "from_bytes", [](const py::object &data) { return fromBuffer(data, "the bytes"); }, py::arg("data"),
        "from_bytes($module, data)\n--\n\nOpens an archive from its bytes (bytes, bytearray or memoryview; "
        "copied). NotAnArchiveError or "
        "DamagedArchiveError when they cannot be read as an archive.");
    m.def("lint", &lintFindings, py::arg("archives"), py::kw_only(),
          py::arg("start") = std::vector<uint16_t>(), py::arg("ignore") = std::vector<std::string>(),
          "lint($module, archives, *, start=(), ignore=())\n--\n\nThe findings of `mohawk lint` over the "
          "archives of one title, read together (see the README). "
          "ValueError for an unknown code in `ignore`.");
}
