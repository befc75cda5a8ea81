// The Python module `mohawk` (imported as mohawk._mohawk; mohawk/__init__.py re-exports it).
//
// What the library reports comes back as Python objects: errors as mohawk.Error carrying the message
// the tools print, warnings through Python's warnings module as mohawk.ArchiveWarning.

#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(_mohawk, m) {
    m.doc() = "Mohawk resource archives: their resources, the scripts of their cards and the "
              "cross-reference of those scripts.";
    m.attr("__version__") = MOHAWK_VERSION;

    static py::exception<std::exception> error(m, "Error");
    error.doc() = "A file that cannot be read as an archive, or a resource that cannot be read or "
                  "decoded. str(e) is the message the mohawk command prints.";
    m.attr("ArchiveWarning") = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "mohawk.ArchiveWarning", "A warning of the library about an archive: the dump goes on.",
        PyExc_UserWarning, nullptr));
}
