// The Python module `mohawk` (imported as mohawk._mohawk; mohawk/__init__.py re-exports it), over the
// library's front header.
//
// Every call that reads or decodes runs without the GIL, so threads over separate archives run in
// parallel. What the library reports comes back as Python objects: errors as mohawk.Error carrying
// the message the commands print after "ERROR: ", warnings through Python's warnings module as
// mohawk.ArchiveWarning, once the call is done and the GIL is held again. Text made by the library
// (script text, names in the decoded scripts, messages) becomes str one character a byte (Latin-1),
// so no byte is lost: text.encode("latin-1") gives the bytes back. Tags and names of resources stay
// bytes.

#include "mohawk/mohawk.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// mohawk.ArchiveWarning and mohawk.Error, made when the module is imported and kept for its life.
PyObject *g_archiveWarning = nullptr;
PyObject *g_error = nullptr;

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

// Runs `work` (a call into the library) without the GIL, then gives its warnings to the warnings
// module in the order they came, and then raises its error, if any, as mohawk.Error. A warning that
// the warnings filter turns into an exception is raised in its place.
template <typename Work> auto withoutGil(Work work) -> decltype(work()) {
    // These three stand outside the block so that they outlive the release of the GIL. They are
    // plain C++ objects, which the thread may fill without holding it.
    std::vector<std::string> warnings;
    // The optional lets the result be declared before there is one, with no default constructor
    // needed. It also means `work` must return an object: void or a reference does not fit in an
    // optional.
    std::optional<decltype(work())> result;
    std::optional<std::string> failure;
    {
        // Until the end of this block no Python object may be touched, neither here nor in `work`.
        // Callers convert their arguments to C++ values first and build Python objects from the
        // result afterwards.
        py::gil_scoped_release release;
        // A destructor does the reset so that t_warnings never points at the dead local list, even
        // when `work` throws something other than mohawk::Error. It is declared after `release`,
        // so it is undone before the GIL is taken back.
        struct Collecting {
            explicit Collecting(std::vector<std::string> *into) { t_warnings = into; }
            ~Collecting() { t_warnings = nullptr; }
            Collecting(const Collecting &) = delete;
            Collecting &operator=(const Collecting &) = delete;
        } collecting(&warnings);
        // Only mohawk::Error is held back for later. Another exception, such as std::bad_alloc,
        // leaves the function from here: unwinding takes the GIL back, pybind11 translates the
        // exception, and the collected warnings are not issued.
        try {
            result.emplace(work());
        } catch (const mohawk::Error &error) {
            // Only the text is copied. Raising the Python exception has to wait for the GIL, and
            // the error object is gone once the handler ends.
            failure = error.what();
        }
    }
    // Warnings go first because PyErr_WarnEx may run Python code and must not be called with an
    // exception already set. A call that fails thus still shows the warnings that led up to the
    // failure.
    for (const std::string &message : warnings) {
        // PyErr_WarnEx expects UTF-8, so the message goes through str: byte 0xE9 becomes U+00E9
        // and then the two bytes C3 A9. The temporary string lives until the call returns. A
        // negative result means that a Python exception is set, which the throw below picks up.
        if (PyErr_WarnEx(g_archiveWarning, byteText(message).cast<std::string>().c_str(), 1) < 0)
            throw py::error_already_set();
    }
    if (failure) {
        // Given a str as the value, Python builds mohawk.Error(message), so str(e) is the message
        // itself.
        PyErr_SetObject(g_error, byteText(*failure).ptr());
        throw py::error_already_set();
    }
    // Without a failure `work` has returned, so the optional is filled. The move is needed for
    // results that cannot be copied, such as the unique_ptr of openArchive.
    return std::move(*result);
}

// A tag argument: four bytes, given as bytes or as a str of four characters below U+0100 (one
// character a byte, as the module's text is).
std::string tagBytes(const py::handle &tag) {
    std::string bytes;
    if (PyBytes_Check(tag.ptr())) {
        bytes = tag.cast<std::string>();
    } else if (PyUnicode_Check(tag.ptr())) {
        // Returns null with a UnicodeEncodeError set when a character is U+0100 or above.
        PyObject *encoded = PyUnicode_AsLatin1String(tag.ptr());
        if (!encoded) {
            // The pending encoding error is cleared because the value_error thrown next takes its
            // place.
            PyErr_Clear();
            throw py::value_error("a tag's characters stand for bytes: each must be below U+0100");
        }
        bytes = py::reinterpret_steal<py::bytes>(encoded).cast<std::string>();
    } else {
        throw py::type_error("a tag is bytes or str");
    }
    // The length is checked after conversion, so it counts bytes for both kinds of argument:
    // 'CARD' and b'CARD' give the same tag, and a shorter tag has to be padded by the caller.
    if (bytes.size() != 4)
        throw py::value_error("a tag is four bytes");
    return bytes;
}

// The parameter is wider than an id so that an out-of-range number gets this message. Narrowed
// without the check, 65536 would become 0 and silently name another resource.
uint16_t resourceId(long long id) {
    if (id < 0 || id > 0xFFFF)
        throw py::value_error("a resource id is from 0 to 65535");
    return (uint16_t)id;
}

// The path of a str, bytes or os.PathLike as the file system takes it.
std::string fileSystemPath(const py::handle &path) {
    // os.fsencode encodes a str with Python's file system encoding and error handler, leaves bytes
    // as they are and raises TypeError for other types. It is a Python call, so it has to come
    // before withoutGil.
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

std::unique_ptr<mohawk::Archive> openArchive(const py::object &source) {
    // The buffer test comes first, so an object that exposes its memory, a bytes object included,
    // is read as the contents of an archive. What is left goes to fileSystemPath.
    if (PyObject_CheckBuffer(source.ptr())) {
        // `view` keeps the buffer exported until this branch returns, so a bytearray cannot be
        // resized while the library reads it without the GIL. It is released after withoutGil has
        // taken the GIL back.
        py::buffer_info view = py::reinterpret_borrow<py::buffer>(source).request();
        // The library takes one pointer and one size. memoryview(b)[::2] has a stride of 2 with an
        // item size of 1, so its bytes are not adjacent and it is refused, as are views of more
        // than one dimension.
        if (view.ndim > 1 || (view.ndim == 1 && view.strides[0] != view.itemsize))
            throw py::value_error("the bytes of an archive must lie in one contiguous run");
        const void *data = view.ptr;
        // `view.size` counts items, not bytes: 100 items of 4 bytes make 400.
        const size_t size = (size_t)(view.size * view.itemsize);
        // fromBytes copies the bytes, so the archive does not depend on the Python object once
        // this call is done.
        return withoutGil([&] {
            return std::make_unique<mohawk::Archive>(
                mohawk::Archive::fromBytes(data, size, archiveOptions()));
        });
    }
    // Converted here, with the GIL held; the lambda below sees only the finished std::string.
    const std::string path = fileSystemPath(source);
    return withoutGil(
        [&] { return std::make_unique<mohawk::Archive>(mohawk::Archive::open(path, archiveOptions())); });
}

py::bytes asBytes(const std::string &bytes) {
    return py::bytes(bytes.data(), bytes.size());
}

// The bytes go through Python's repr, which quotes them and escapes unprintable ones, as in
// Resource(tag=b'CARD', id=5, name=b'', flags=0, size=12). std::to_string prints the flags byte as
// a number, not as a character.
std::string resourceRepr(const mohawk::Resource &resource) {
    return "Resource(tag=" + py::repr(asBytes(resource.tag)).cast<std::string>() +
           ", id=" + std::to_string(resource.id) +
           ", name=" + py::repr(asBytes(resource.name)).cast<std::string>() +
           ", flags=" + std::to_string(resource.flags) + ", size=" + std::to_string(resource.size) + ")";
}

// Compares the directory row only, so equal rows of two different archives are equal. __hash__
// below uses the same five members; a member added to one must be added to the other, or equal
// resources could hash differently.
bool sameResource(const mohawk::Resource &a, const mohawk::Resource &b) {
    return a.tag == b.tag && a.id == b.id && a.name == b.name && a.flags == b.flags && a.size == b.size;
}

// A list of what `convert` makes of each item.
template <typename Items, typename Convert> py::list listOf(const Items &items, Convert convert) {
    // Builds Python objects, so it needs the GIL, as does everything below that calls it. An empty
    // input gives an empty list, not None.
    py::list list;
    for (const auto &item : items)
        list.append(convert(item));
    return list;
}

py::list words(const std::vector<uint16_t> &words) {
    return listOf(words, [](uint16_t word) { return py::int_(word); });
}

// The name of number `number` in a name list, None where the list has no entry.
py::object name(const std::vector<std::string> &names, uint16_t number) {
    // Entry i names number i, so with three names the numbers 0 to 2 have one and number 3 gives
    // None.
    return number < names.size() ? py::object(byteText(names[number])) : py::none();
}

// The dump's name of an opcode, None for one the dump names by its number ("opcode_51").
py::object opcodeName(uint16_t opcode) {
    // The library gives a nameless opcode the form "opcode_<n>". The test rebuilds that form and
    // compares, so it depends on the library keeping that spelling.
    const std::string name = mohawk::opcodeName(opcode);
    return name == "opcode_" + std::to_string(opcode) ? py::none() : py::object(byteText(name));
}

// The decoded scripts as dicts and lists with the members and values of the card object of
// `mohawk scripts --json`: a member whose words the data ended before is left out, a list's
// "truncated" stands only where the data ran out, names are str one character a byte (None where the
// name list has no entry).
class ScriptsAsDicts {
public:
    // Only references are kept: both name lists must outlive this object. scriptsOfCard holds them
    // in `decoded`, declared before it.
    ScriptsAsDicts(const std::vector<std::string> &variableNames,
                   const std::vector<std::string> &externalCommandNames)
        : _variableNames(variableNames), _externalCommandNames(externalCommandNames) {}

    py::dict card(const mohawk::CardScripts &card) const {
        py::dict d;
        d["leading_words"] = words(card.leadingWords);
        if (card.scripts)
            d["scripts"] = scriptList(*card.scripts);
        resourceEnd(d, card.truncated, card.trailing);
        return d;
    }

    py::dict hotspots(const mohawk::HotspotScripts &hotspots) const {
        py::dict d;
        // Absent when the data ended before the hotspot list; "records" is then left out, which
        // differs from a list of zero hotspots.
        if (hotspots.hotspots) {
            d["records"] = list(*hotspots.hotspots, [this](const mohawk::Hotspot &hotspot) {
                py::dict record;
                record["words"] = words(hotspot.words);
                if (hotspot.scripts)
                    record["scripts"] = scriptList(*hotspot.scripts);
                return record;
            });
        }
        resourceEnd(d, hotspots.truncated, hotspots.trailing);
        return d;
    }

private:
    template <typename Item, typename Convert>
    static py::dict list(const mohawk::StoredList<Item> &stored, Convert convert) {
        py::dict d;
        // `count` is the stored number and may exceed the length of "items" when the data ended.
        // If it ended inside a nested list, only that innermost list is marked, so a short outer
        // list can lack "truncated"; the resource's own "truncated" covers the whole.
        d["count"] = stored.count;
        d["items"] = listOf(stored.items, convert);
        if (stored.truncated)
            d["truncated"] = true;
        return d;
    }

    static void resourceEnd(py::dict &d, bool truncated, const std::vector<uint8_t> &trailing) {
        // Unlike the flag of a list, this one is written even when false, and "trailing" is also
        // there when empty.
        d["truncated"] = truncated;
        // Hex digits keep the value a str, as JSON needs: the bytes 0A FF become "0aff", and no
        // bytes give "".
        d["trailing"] =
            py::bytes(reinterpret_cast<const char *>(trailing.data()), trailing.size()).attr("hex")();
    }

    // Scripts, commands and cases follow the nesting of the data: scriptList calls commandList,
    // which calls command, which calls commandList again for the body of each case.
    py::dict scriptList(const mohawk::ScriptList &scripts) const {
        return list(scripts, [this](const mohawk::Script &script) {
            py::dict d;
            d["type"] = script.type;
            if (script.commands)
                d["commands"] = commandList(*script.commands);
            return d;
        });
    }

    py::dict commandList(const mohawk::CommandList &commands) const {
        // `this->` is needed because the lambda's parameter has the same name as the method and
        // hides it.
        return list(commands, [this](const mohawk::Command &command) { return this->command(command); });
    }

    // Recurses through the case bodies. The library throws Error for branches that nest too deep
    // while decoding, which bounds the depth reached here. An optional member is missing either
    // because the opcode has no such field or because the data ended before it.
    py::dict command(const mohawk::Command &command) const {
        py::dict d;
        d["opcode"] = command.opcode;
        d["opcode_name"] = opcodeName(command.opcode);
        if (command.ignored)
            d["ignored"] = *command.ignored;
        if (command.marker)
            d["marker"] = *command.marker;
        if (command.variable) {
            d["variable"] = *command.variable;
            // None here means that the name list has no entry for the number; the number itself is
            // still given beside it.
            d["variable_name"] = name(_variableNames, *command.variable);
        }
        if (command.value)
            d["value"] = *command.value;
        if (command.externalCommand) {
            d["external_command"] = *command.externalCommand;
            d["external_command_name"] = name(_externalCommandNames, *command.externalCommand);
        }
        if (command.arguments)
            d["arguments"] = list(*command.arguments, [](uint16_t argument) { return py::int_(argument); });
        if (command.cases) {
            d["cases"] = list(*command.cases, [this](const mohawk::Case &scriptCase) {
                py::dict c;
                c["value"] = scriptCase.value;
                // A case value of 0xFFFF marks the default case. "value" still holds 65535, so the
                // stored word is not lost.
                c["default"] = scriptCase.value == mohawk::Case::kDefault;
                if (scriptCase.body)
                    c["body"] = commandList(*scriptCase.body);
                return c;
            });
        }
        return d;
    }

    const std::vector<std::string> &_variableNames;
    const std::vector<std::string> &_externalCommandNames;
};

py::dict scriptsOfCard(const mohawk::Archive &archive, long long id) {
    const uint16_t i = resourceId(id);
    // These point at the archive's own directory rows, which were read when it was opened. They
    // are used again below for the name, so the archive must stay alive during the call.
    const mohawk::Resource *card = archive.find("CARD", i);
    const mohawk::Resource *hotspots = archive.find("HSPT", i);
    if (!card && !hotspots) {
        PyErr_SetObject(g_error, byteText("No 'CARD' or 'HSPT' resource with id " + std::to_string(i)).ptr());
        throw py::error_already_set();
    }
    // Gathers everything the library has to give, so that one withoutGil call does all the
    // decoding and the dicts are built afterwards with the GIL held.
    struct Decoded {
        std::vector<std::string> variableNames, externalCommandNames;
        std::optional<mohawk::CardScripts> card;
        std::optional<mohawk::HotspotScripts> hotspots;
    };
    Decoded decoded = withoutGil([&] {
        Decoded d;
        // The order shows outside: when an archive has neither name list, the warning for the
        // external commands comes before the one for the variables. An Error from any of these
        // calls ends the whole request, with no partial result.
        d.externalCommandNames = archive.externalCommandNames();
        d.variableNames = archive.variableNames();
        if (card)
            d.card = archive.cardScripts(i);
        if (hotspots)
            d.hotspots = archive.hotspotScripts(i);
        return d;
    });
    const ScriptsAsDicts dicts(decoded.variableNames, decoded.externalCommandNames);
    py::dict d;
    d["id"] = i;
    // The CARD resource's name wins, even when it is empty. `hotspots` is not null when `card` is,
    // because the case of both missing has been raised above.
    d["name"] = byteText(card ? card->name : hotspots->name);
    // Both keys are always present; None says that the id has no resource of that kind.
    d["card"] = decoded.card ? py::object(dicts.card(*decoded.card)) : py::none();
    d["hotspots"] = decoded.hotspots ? py::object(dicts.hotspots(*decoded.hotspots)) : py::none();
    return d;
}

// The cross-reference as dicts and lists with the members and values of `mohawk xref --json`.
py::dict crossReferenceAsDicts(const mohawk::CrossReference &xref) {
    auto place = [](const mohawk::Place &from) {
        py::dict d;
        d["card"] = from.card;
        // The test asks whether there is a hotspot, not whether its number is nonzero: hotspot 0
        // gives 0, and the card's own scripts give None.
        d["hotspot"] = from.hotspot ? py::object(py::int_(*from.hotspot)) : py::none();
        d["script_type"] = from.scriptType;
        d["cases"] = listOf(from.cases, [](const mohawk::CaseStep &step) {
            py::dict c;
            c["variable"] = step.variable;
            c["value"] = step.value;
            c["default"] = step.value == mohawk::Case::kDefault;
            return c;
        });
        return d;
    };
    // Uses come sorted by number: one group per number, each with its number and name.
    auto grouped = [](const auto &items, auto numberOf, const std::vector<std::string> &names,
                      const char *listKey, auto convert) {
        py::list groups;
        // Relies on the items being sorted by number. For the numbers 3, 3, 7 the inner loop takes
        // two items into group 3 and stops at i = 2, where group 7 starts. Unsorted input would
        // give several groups for one number. The inner loop takes at least the item the group
        // began with, so `i` advances on each round.
        for (size_t i = 0; i < items.size();) {
            const uint16_t number = numberOf(items[i]);
            py::dict group;
            group["number"] = number;
            group["name"] = name(names, number);
            py::list members;
            for (; i < items.size() && numberOf(items[i]) == number; i++)
                members.append(convert(items[i]));
            group[listKey] = members;
            groups.append(group);
        }
        return groups;
    };

    py::dict d;
    d["cards"] = listOf(xref.cards, [](const mohawk::Card &card) {
        py::dict c;
        c["id"] = card.id;
        c["name"] = byteText(card.name);
        c["card"] = card.hasCard;
        c["hotspots"] = card.hasHotspots;
        return c;
    });
    d["variables"] = grouped(
        xref.variableUses, [](const mohawk::VariableUse &use) { return use.variable; }, xref.variableNames,
        "uses",
        [&](const mohawk::VariableUse &use) {
            // Indexed by the value of VariableUse::Kind, so the order must be that of the enum:
            // Assignment 0, Increment 1, Switch 2. A kind added there needs its word here.
            static const char *const kKinds[] = {"assignment", "increment", "switch"};
            py::dict u;
            u["use"] = kKinds[(int)use.kind];
            // A switch has no single value: it carries the values of its cases under "cases", and
            // the other two kinds carry "value".
            if (use.kind == mohawk::VariableUse::Kind::Switch)
                u["cases"] = words(use.caseValues);
            else
                u["value"] = use.value;
            u["place"] = place(use.place);
            return u;
        });
    d["external_commands"] = grouped(
        xref.externalCalls, [](const mohawk::ExternalCall &call) { return call.command; },
        xref.externalCommandNames, "calls",
        [&](const mohawk::ExternalCall &call) {
            py::dict c;
            c["arguments"] = words(call.arguments);
            c["place"] = place(call.place);
            return c;
        });
    d["opcodes"] = listOf(xref.opcodes, [](const mohawk::OpcodeUse &use) {
        py::dict o;
        o["opcode"] = use.opcode;
        o["name"] = opcodeName(use.opcode);
        o["uses"] = use.uses;
        o["cards"] = use.cards;
        return o;
    });
    d["card_links"] = listOf(xref.links, [&](const mohawk::CardLink &link) {
        py::dict l;
        l["opcode"] = link.opcode;
        l["name"] = opcodeName(link.opcode);
        l["arguments"] = words(link.arguments);
        l["target"] = link.targetCard ? py::object(py::int_(*link.targetCard)) : py::none();
        // Three answers: None when the link has no target number, True when the archive has a CARD
        // resource with that id, False otherwise. An id listed only for its hotspots counts as
        // False, hence the test of hasCard as well as the id.
        py::object hasCard = py::none();
        if (link.targetCard) {
            hasCard =
                py::bool_(std::any_of(xref.cards.begin(), xref.cards.end(), [&](const mohawk::Card &card) {
                    return card.id == *link.targetCard && card.hasCard;
                }));
        }
        l["target_has_card"] = hasCard;
        l["place"] = place(link.place);
        return l;
    });
    d["failures"] = listOf(xref.failures, [](const mohawk::CardFailure &failure) {
        py::dict f;
        f["card"] = failure.card;
        f["message"] = byteText(failure.message);
        return f;
    });
    return d;
}

} // namespace

PYBIND11_MODULE(_mohawk, m) {
    m.doc() = "Mohawk resource archives: their resources, the scripts of their cards and the "
              "cross-reference of those scripts.";
    m.attr("__version__") = MOHAWK_VERSION;

    // Made before the functions are registered, since they raise it. The dotted name makes Python
    // show it as mohawk.Error although this module is _mohawk. The global keeps the reference
    // returned here.
    g_error =
        PyErr_NewExceptionWithDoc("mohawk.Error",
                                  "A file that cannot be opened or read as an archive, a resource that is "
                                  "not there, or scripts that cannot be decoded. str(e) is the message the "
                                  "mohawk command prints after 'ERROR: ' or 'mohawk: '.",
                                  PyExc_Exception, nullptr);
    // Based on UserWarning, so filters set for UserWarning apply to it too. A filter that turns it
    // into an error makes withoutGil raise it in place of the result.
    g_archiveWarning = PyErr_NewExceptionWithDoc(
        "mohawk.ArchiveWarning", "A warning of the library about an archive's data; the call still returns.",
        PyExc_UserWarning, nullptr);
    if (!g_error || !g_archiveWarning)
        throw py::error_already_set();
    // A py::handle does not own what it points to: the module attribute takes a reference of its
    // own and the global keeps the one it has.
    m.attr("Error") = py::handle(g_error);
    m.attr("ArchiveWarning") = py::handle(g_archiveWarning);

    py::class_<mohawk::Resource>(m, "Resource", "One row of an archive's directory.")
        .def_property_readonly(
            "tag", [](const mohawk::Resource &r) { return asBytes(r.tag); },
            "The four bytes of the tag, b'CARD'.")
        .def_readonly("id", &mohawk::Resource::id, "The resource's number, 0 to 65535.")
        .def_property_readonly(
            "name", [](const mohawk::Resource &r) { return asBytes(r.name); },
            "The directory's name of the resource, b'' when it has none.")
        .def_readonly("flags", &mohawk::Resource::flags, "The directory's flag byte of the resource.")
        .def_readonly("size", &mohawk::Resource::size, "The size in bytes the directory gives.")
        .def("__repr__", &resourceRepr)
        .def("__eq__",
             [](const mohawk::Resource &a, const py::object &b) -> py::object {
                 // NotImplemented lets Python try the other operand and then fall back to
                 // identity, so comparing a Resource with a number gives False instead of raising.
                 if (!py::isinstance<mohawk::Resource>(b))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(sameResource(a, b.cast<const mohawk::Resource &>()));
             })
        .def("__hash__", [](const mohawk::Resource &r) {
            // Needed beside __eq__, since a type that defines equality alone is not hashable.
            // Hashing a tuple of the members makes equal resources collapse to one entry in a set
            // or dict.
            return py::hash(py::make_tuple(asBytes(r.tag), r.id, asBytes(r.name), r.flags, r.size));
        });

    // No constructor is bound, so Python code gets an Archive from the module's open function.
    py::class_<mohawk::Archive>(
        m, "Archive",
        "An open archive of any layout. Its directory is read once, by open; every "
        "call reads on its own. Calls on one archive from several threads take turns; "
        "separate archives run in parallel.")
        .def_property_readonly(
            "layout", [](const mohawk::Archive &a) { return mohawk::layoutName(a.layout()); },
            "The layout as `mohawk list` names it: 'Mohawk (MHWK/RSRC)', 'Old Mohawk (Macintosh)', "
            "'Old Mohawk (Windows)' or 'CSWorld Deluxe'.")
        .def_property_readonly(
            "resources",
            [](const mohawk::Archive &a) {
                // Each access builds a new list, and py::cast copies each row. Changing the list
                // does not touch the archive, and the Resource objects stay valid after it is
                // gone.
                py::list list;
                for (const mohawk::Resource &r : a.resources())
                    list.append(py::cast(r));
                return list;
            },
            "Every resource, in directory order.")
        .def(
            "find",
            [](const mohawk::Archive &a, const py::handle &tag, long long id) -> py::object {
                const mohawk::Resource *found = a.find(tagBytes(tag), resourceId(id));
                // Dereferenced so that the row is copied; casting the pointer would instead give
                // Python an object that refers into the archive's memory.
                return found ? py::cast(*found) : py::none();
            },
            py::arg("tag"), py::arg("id"), "The resource with this tag and id, or None.")
        .def(
            "read",
            [](const mohawk::Archive &a, const py::handle &tag, long long id) {
                // The tag and id are checked and turned into C++ values before the GIL is
                // released; a bad argument raises without reaching the archive.
                const std::string t = tagBytes(tag);
                const uint16_t i = resourceId(id);
                std::vector<uint8_t> data = withoutGil([&] { return a.read(t, i); });
                return py::bytes(reinterpret_cast<const char *>(data.data()), data.size());
            },
            py::arg("tag"), py::arg("id"), "The bytes of a resource; raises Error when it is not there.")
        .def(
            "script_text",
            [](const mohawk::Archive &a, const py::handle &tag, long long id) {
                const std::string t = tagBytes(tag);
                const uint16_t i = resourceId(id);
                // withoutGil has taken the GIL back by the time it returns, so byteText may make
                // the str.
                return byteText(withoutGil([&] { return a.scriptText(t, i); }));
            },
            py::arg("tag"), py::arg("id"),
            "The scripts of a CARD or HSPT resource exactly as mohawk-scripts prints them, one character a "
            "byte (text.encode('latin-1') gives the bytes back). Raises Error where mohawk-scripts stops "
            "with an error.")
        .def("scripts", &scriptsOfCard, py::arg("id"),
             "The decoded scripts of card `id`, every stored word kept: the card object of `mohawk scripts "
             "--json` as dicts and lists (names as str, one character a byte). Raises Error when the id has "
             "neither a CARD nor an HSPT resource, or one of them cannot be decoded (nesting too deep).")
        .def(
            "xref",
            [](const mohawk::Archive &a) {
                return crossReferenceAsDicts(withoutGil([&] { return a.crossReference(); }));
            },
            "The cross-reference of every card's scripts: the document of `mohawk xref --json` as dicts and "
            "lists. Raises Error when the name lists are damaged.")
        .def(
            "md5", [](const mohawk::Archive &a) { return withoutGil([&] { return a.md5(); }); },
            "The MD5 digest of the whole archive, as 32 lowercase hex digits.");

    m.def(
        "md5",
        [](const py::object &path, long long length) {
            // Checked before the cast to an unsigned type, where -1 would become 2^64 - 1.
            if (length < 0)
                throw py::value_error("a length is 0 (the whole file) or more");
            const std::string p = fileSystemPath(path);
            // md5File takes no Options, so this call has no warnings to pass on; withoutGil serves
            // it for releasing the GIL and for raising mohawk.Error.
            return withoutGil([&] { return mohawk::md5File(p, (uint64_t)length); });
        },
        py::arg("path"), py::arg("length") = 0,
        "The MD5 digest of the file's first `length` bytes (of the whole file when 0), as 32 lowercase hex "
        "digits. Raises Error when the file cannot be opened or read.");
    m.def("open", &openArchive, py::arg("source"),
          "Opens an archive from a path (str, bytes or os.PathLike) or from its bytes (bytes, bytearray, "
          "memoryview), of whichever layout its first bytes show. Raises Error with the message the mohawk "
          "command prints.");
}
