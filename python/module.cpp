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

mohawk::Options archiveOptions() {
    mohawk::Options options;
    options.onWarning = [](const std::string &message) {
        if (t_warnings)
            t_warnings->push_back(message);
    };
    return options;
}

// Bytes as str, one character a byte.
py::str byteText(const std::string &bytes) {
    PyObject *text = PyUnicode_DecodeLatin1(bytes.data(), (Py_ssize_t)bytes.size(), nullptr);
    if (!text)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// Runs `work` (a call into the library) without the GIL, then gives its warnings to the warnings
// module in the order they came, and then raises its error, if any, as mohawk.Error. A warning that
// the warnings filter turns into an exception is raised in its place.
template <typename Work> auto withoutGil(Work work) -> decltype(work()) {
    std::vector<std::string> warnings;
    std::optional<decltype(work())> result;
    std::optional<std::string> failure;
    {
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
            failure = error.what();
        }
    }
    for (const std::string &message : warnings) {
        if (PyErr_WarnEx(g_archiveWarning, byteText(message).cast<std::string>().c_str(), 1) < 0)
            throw py::error_already_set();
    }
    if (failure) {
        PyErr_SetObject(g_error, byteText(*failure).ptr());
        throw py::error_already_set();
    }
    return std::move(*result);
}

// A tag argument: four bytes, given as bytes or as a str of four characters below U+0100 (one
// character a byte, as the module's text is).
std::string tagBytes(const py::handle &tag) {
    std::string bytes;
    if (PyBytes_Check(tag.ptr())) {
        bytes = tag.cast<std::string>();
    } else if (PyUnicode_Check(tag.ptr())) {
        PyObject *encoded = PyUnicode_AsLatin1String(tag.ptr());
        if (!encoded) {
            PyErr_Clear();
            throw py::value_error("a tag's characters stand for bytes: each must be below U+0100");
        }
        bytes = py::reinterpret_steal<py::bytes>(encoded).cast<std::string>();
    } else {
        throw py::type_error("a tag is bytes or str");
    }
    if (bytes.size() != 4)
        throw py::value_error("a tag is four bytes");
    return bytes;
}

uint16_t resourceId(long long id) {
    if (id < 0 || id > 0xFFFF)
        throw py::value_error("a resource id is from 0 to 65535");
    return (uint16_t)id;
}

// The path of a str, bytes or os.PathLike as the file system takes it.
std::string fileSystemPath(const py::handle &path) {
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

std::unique_ptr<mohawk::Archive> openArchive(const py::object &source) {
    if (PyObject_CheckBuffer(source.ptr())) {
        py::buffer_info view = py::reinterpret_borrow<py::buffer>(source).request();
        if (view.ndim > 1 || (view.ndim == 1 && view.strides[0] != view.itemsize))
            throw py::value_error("the bytes of an archive must lie in one contiguous run");
        const void *data = view.ptr;
        const size_t size = (size_t)(view.size * view.itemsize);
        return withoutGil([&] {
            return std::make_unique<mohawk::Archive>(
                mohawk::Archive::fromBytes(data, size, archiveOptions()));
        });
    }
    const std::string path = fileSystemPath(source);
    return withoutGil(
        [&] { return std::make_unique<mohawk::Archive>(mohawk::Archive::open(path, archiveOptions())); });
}

py::bytes asBytes(const std::string &bytes) {
    return py::bytes(bytes.data(), bytes.size());
}

std::string resourceRepr(const mohawk::Resource &resource) {
    return "Resource(tag=" + py::repr(asBytes(resource.tag)).cast<std::string>() +
           ", id=" + std::to_string(resource.id) +
           ", name=" + py::repr(asBytes(resource.name)).cast<std::string>() +
           ", flags=" + std::to_string(resource.flags) + ", size=" + std::to_string(resource.size) + ")";
}

bool sameResource(const mohawk::Resource &a, const mohawk::Resource &b) {
    return a.tag == b.tag && a.id == b.id && a.name == b.name && a.flags == b.flags && a.size == b.size;
}

} // namespace

PYBIND11_MODULE(_mohawk, m) {
    m.doc() = "Mohawk resource archives: their resources, the scripts of their cards and the "
              "cross-reference of those scripts.";
    m.attr("__version__") = MOHAWK_VERSION;

    g_error =
        PyErr_NewExceptionWithDoc("mohawk.Error",
                                  "A file that cannot be opened or read as an archive, a resource that is "
                                  "not there, or scripts that cannot be decoded. str(e) is the message the "
                                  "mohawk command prints after 'ERROR: ' or 'mohawk: '.",
                                  PyExc_Exception, nullptr);
    g_archiveWarning = PyErr_NewExceptionWithDoc(
        "mohawk.ArchiveWarning", "A warning of the library about an archive's data; the call still returns.",
        PyExc_UserWarning, nullptr);
    if (!g_error || !g_archiveWarning)
        throw py::error_already_set();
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
                 if (!py::isinstance<mohawk::Resource>(b))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(sameResource(a, b.cast<const mohawk::Resource &>()));
             })
        .def("__hash__", [](const mohawk::Resource &r) {
            return py::hash(py::make_tuple(asBytes(r.tag), r.id, asBytes(r.name), r.flags, r.size));
        });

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
                return found ? py::cast(*found) : py::none();
            },
            py::arg("tag"), py::arg("id"), "The resource with this tag and id, or None.")
        .def(
            "read",
            [](const mohawk::Archive &a, const py::handle &tag, long long id) {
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
                return byteText(withoutGil([&] { return a.scriptText(t, i); }));
            },
            py::arg("tag"), py::arg("id"),
            "The scripts of a CARD or HSPT resource exactly as mohawk-scripts prints them, one character a "
            "byte (text.encode('latin-1') gives the bytes back). Raises Error where mohawk-scripts stops "
            "with an error.")
        .def(
            "md5", [](const mohawk::Archive &a) { return withoutGil([&] { return a.md5(); }); },
            "The MD5 digest of the whole archive, as 32 lowercase hex digits.");

    m.def("open", &openArchive, py::arg("source"),
          "Opens an archive from a path (str, bytes or os.PathLike) or from its bytes (bytes, bytearray, "
          "memoryview), of whichever layout its first bytes show. Raises Error with the message the mohawk "
          "command prints.");
}
