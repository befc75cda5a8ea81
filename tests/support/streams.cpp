/*
 * Backs test input with a temporary file rewound to its start, and redirects debug output into a
 * memory stream for the lifetime of a capture.
 */
#include "tests/support/streams.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <cassert>
#include <cstdlib>

namespace testing_support {

TempFile::TempFile(const Bytes &bytes) : _handle(tmpfile()) {
    assert(_handle);
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), _handle);
    fflush(_handle);
    rewind(_handle);
}

TempFile::~TempFile() {
    fclose(_handle);
}

DebugCapture::DebugCapture() : _memory(nullptr), _buffer(nullptr), _length(0) {
    _memory = open_memstream(&_buffer, &_length);
    assert(_memory);
    _previous = setDebugOutput(_memory);
}

DebugCapture::~DebugCapture() {
    // The old output goes back before the stream is closed, and the buffer is freed last because
    // fclose may still write to it.
    setDebugOutput(_previous);
    fclose(_memory);
    free(_buffer);
}

std::string DebugCapture::text() {
    // open_memstream brings _buffer and _length up to date only on a flush or close.
    fflush(_memory);
    return std::string(_buffer, _length);
}

} // namespace testing_support
