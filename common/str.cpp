#include "common/str.h"

#include "common/memorypool.h"

#include <cassert>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

MemoryPool *g_refCountPool = nullptr;

namespace {

// External storage is allocated in steps of this many bytes.
const uint32 kStorageGranularity = 32;

// A formatter that still reports -1 ("cannot tell") for a buffer this large has met a formatting error
// that no buffer size cures (the only meaning of -1 for C99's vsnprintf, for example a wide character
// the locale cannot convert). The retries stop there with an empty result instead of growing forever.
const uint32 kFormatRetryLimit = 1024 * 1024;

uint32 roundUpCapacity(uint32 bytes) {
    return (bytes + kStorageGranularity - 1) / kStorageGranularity * kStorageGranularity;
}

// The character functions of <cctype> take the byte as unsigned.
int lowerByte(char c) {
    return tolower(static_cast<byte>(c));
}

bool isSpaceByte(char c) {
    return isspace(static_cast<byte>(c)) != 0;
}

// Case-insensitive comparison of two NUL-terminated texts: bytes compared after folding both to lower
// case, the sign of the result as for strcmp.
int compareIgnoringCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        const int ca = lowerByte(*a);
        const int cb = lowerByte(*b);
        if (ca != cb || ca == 0) {
            return ca - cb;
        }
    }
}

// Whether p lies in [begin, end]; std::less_equal gives a total order even for unrelated pointers.
bool isWithin(const char *p, const char *begin, const char *end) {
    const std::less_equal<const char *> lessEqual;
    return lessEqual(begin, p) && lessEqual(p, end);
}

} // namespace

String::String() : _size(0), _str(_internBuffer) {
    _internBuffer[0] = '\0';
}

String::String(const char *str) : _size(0), _str(_internBuffer) {
    _internBuffer[0] = '\0';
    if (str) {
        assignChars(str, strlen(str));
    }
}

String::String(const char *str, uint32 len) : _size(0), _str(_internBuffer) {
    assignChars(str, len);
}

String::String(const char *beginP, const char *endP) : _size(0), _str(_internBuffer) {
    assert(endP >= beginP);
    assignChars(beginP, endP - beginP);
}

String::String(char c) : _size(c == '\0' ? 0 : 1), _str(_internBuffer) {
    _internBuffer[0] = c;
    _internBuffer[1] = '\0';
}

String::String(const String &str) : _size(str._size) {
    if (str.isStorageIntern()) {
        memcpy(_internBuffer, str._internBuffer, kInternBufferSize);
        _str = _internBuffer;
    } else {
        str.shareStorage();
        _refCount = str._refCount;
        _capacity = str._capacity;
        _str = str._str;
    }
    assert(_str != 0);
}

String::~String() {
    releaseStorage(currentCounter());
}

void String::assignChars(const char *str, uint32 len) {
    assert(str);
    _size = len;
    if (len <= kMaxInternLength) {
        _str = _internBuffer;
    } else {
        const uint32 capacity = roundUpCapacity(len + 1);
        _str = new (std::nothrow) char[capacity];
        assert(_str != 0);
        _refCount = nullptr;
        _capacity = capacity;
    }
    memcpy(_str, str, len);
    _str[len] = '\0';
}

void String::reserveStorage(uint32 newSize, bool keepOld) {
    // The new storage may be _internBuffer, which overlays _refCount: note the counter first.
    int32 *const oldCounter = currentCounter();
    const bool isShared = oldCounter != nullptr && __atomic_load_n(oldCounter, __ATOMIC_ACQUIRE) > 1;
    const uint32 curCapacity = capacity();

    if (!isShared && newSize < curCapacity) {
        return;
    }

    char *newStorage;
    uint32 newCapacity;
    if (isShared && newSize <= kMaxInternLength) {
        newStorage = _internBuffer;
        newCapacity = kInternBufferSize;
    } else {
        newCapacity = roundUpCapacity(newSize + 1);
        if (2 * curCapacity > newCapacity) {
            newCapacity = 2 * curCapacity;
        }
        newStorage = new (std::nothrow) char[newCapacity];
        assert(newStorage);
    }

    if (keepOld) {
        assert(_size < newCapacity);
        memcpy(newStorage, _str, _size + 1);
    } else {
        _size = 0;
        newStorage[0] = '\0';
    }

    // _str still points at the old storage, so old inline storage is recognised and left alone.
    releaseStorage(oldCounter);

    _str = newStorage;
    if (!isStorageIntern()) {
        _refCount = nullptr;
        _capacity = newCapacity;
    }
}

void String::unshare() {
    reserveStorage(_size, true);
}

namespace {

// The pool is made once, by whichever thread shares storage first.
MemoryPool *refCountPool() {
    static MemoryPool *const pool = [] {
        g_refCountPool = new (std::nothrow) MemoryPool(sizeof(int32));
        assert(g_refCountPool);
        return g_refCountPool;
    }();
    return pool;
}

} // namespace

// Copies of one storage may live on different threads, so the counter is changed atomically: an
// owner that lets go sees every copy the others made. Storage first shared by two threads at once
// gets one counter: the thread that loses the race gives its chunk back and counts on the winner's.
void String::shareStorage() const {
    assert(!isStorageIntern());
    int32 *counter = __atomic_load_n(&_refCount, __ATOMIC_ACQUIRE);
    if (counter == nullptr) {
        int32 *fresh = static_cast<int32 *>(refCountPool()->acquireChunk());
        *fresh = 1; // the source alone; the copy is counted below
        if (__atomic_compare_exchange_n(&_refCount, &counter, fresh, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            counter = fresh;
        else
            refCountPool()->releaseChunk(fresh);
    }
    __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

void String::releaseStorage(int32 *counter) {
    if (isStorageIntern()) {
        return;
    }
    if (counter != nullptr) {
        if (__atomic_sub_fetch(counter, 1, __ATOMIC_ACQ_REL) > 0) {
            return;
        }
        assert(g_refCountPool);
        g_refCountPool->releaseChunk(counter);
    }
    delete[] _str;
}

String &String::operator=(const String &str) {
    if (&str == this) {
        return *this;
    }
    if (str.isStorageIntern()) {
        releaseStorage(currentCounter());
        _size = str._size;
        memcpy(_internBuffer, str._str, _size + 1);
        _str = _internBuffer;
    } else {
        // Sharing before releasing keeps the counter right when both already share the storage.
        str.shareStorage();
        releaseStorage(currentCounter());
        _refCount = str._refCount;
        _capacity = str._capacity;
        _size = str._size;
        _str = str._str;
    }
    return *this;
}

String &String::operator=(const char *str) {
    assert(str);
    const uint32 len = strlen(str);
    // If str points into the own characters, the storage either stays or is still held by its other
    // owners, so str remains readable; memmove copes with the overlap.
    reserveStorage(len, false);
    _size = len;
    memmove(_str, str, len + 1);
    return *this;
}

String &String::operator=(char c) {
    releaseStorage(currentCounter());
    _str = _internBuffer;
    _size = 1;
    _str[0] = c;
    _str[1] = '\0';
    return *this;
}

String &String::operator+=(const String &str) {
    if (&str == this) {
        // Growing would release the very characters being appended; a copy holds on to them.
        return operator+=(String(str));
    }
    const uint32 len = str._size;
    if (len > 0) {
        reserveStorage(_size + len, true);
        memcpy(_str + _size, str._str, len + 1);
        _size += len;
    }
    return *this;
}

String &String::operator+=(const char *str) {
    assert(str);
    if (isWithin(str, _str, _str + _size)) {
        return operator+=(String(str));
    }
    const uint32 len = strlen(str);
    if (len > 0) {
        reserveStorage(_size + len, true);
        memcpy(_str + _size, str, len + 1);
        _size += len;
    }
    return *this;
}

String &String::operator+=(char c) {
    reserveStorage(_size + 1, true);
    _str[_size] = c;
    ++_size;
    _str[_size] = '\0';
    return *this;
}

int String::compare(const String &x) const {
    return strcmp(c_str(), x.c_str());
}

int String::compare(const char *x) const {
    assert(x != 0);
    return strcmp(c_str(), x);
}

int String::compareNoCase(const String &x) const {
    return compareIgnoringCase(c_str(), x.c_str());
}

int String::compareNoCase(const char *x) const {
    assert(x != 0);
    return compareIgnoringCase(c_str(), x);
}

bool String::startsWith(const String &x) const {
    return startsWith(x.c_str());
}

bool String::startsWith(const char *x) const {
    assert(x != 0);
    return strncmp(c_str(), x, strlen(x)) == 0;
}

bool String::endsWith(const String &x) const {
    return endsWith(x.c_str());
}

bool String::endsWith(const char *x) const {
    assert(x != 0);
    const uint32 len = strlen(x);
    return len <= _size && memcmp(_str + _size - len, x, len) == 0;
}

bool String::contains(const String &x) const {
    return contains(x.c_str());
}

bool String::contains(const char *x) const {
    assert(x != 0);
    return strstr(c_str(), x) != nullptr;
}

bool String::contains(char x) const {
    return strchr(c_str(), x) != nullptr;
}

bool String::matchPattern(const String &pat, bool ignoreCase, bool pathMode) const {
    return ::matchPattern(c_str(), pat.c_str(), ignoreCase, pathMode);
}

bool String::matchPattern(const char *pat, bool ignoreCase, bool pathMode) const {
    return ::matchPattern(c_str(), pat, ignoreCase, pathMode);
}

void String::removeAt(uint32 p) {
    assert(p < _size);
    unshare();
    // The characters after p and the NUL.
    memmove(_str + p, _str + p + 1, _size - p);
    --_size;
}

void String::removeLast() {
    if (_size > 0) {
        removeAt(_size - 1);
    }
}

void String::setAt(char c, uint32 p) {
    assert(p <= _size);
    if (p == _size) {
        // Storing c over the terminating NUL would leave c_str() unterminated.
        operator+=(c);
        return;
    }
    unshare();
    _str[p] = c;
}

void String::insertAt(char c, uint32 p) {
    assert(p <= _size);
    reserveStorage(_size + 1, true);
    ++_size;
    memmove(_str + p + 1, _str + p, _size - p);
    _str[p] = c;
}

void String::toLower() {
    unshare();
    for (uint32 i = 0; i < _size; ++i) {
        _str[i] = static_cast<char>(lowerByte(_str[i]));
    }
}

void String::toUpper() {
    unshare();
    for (uint32 i = 0; i < _size; ++i) {
        _str[i] = static_cast<char>(toupper(static_cast<byte>(_str[i])));
    }
}

void String::trim() {
    if (_size == 0) {
        return;
    }
    unshare();
    while (_size > 0 && isSpaceByte(_str[_size - 1])) {
        --_size;
    }
    _str[_size] = '\0';

    uint32 leading = 0;
    while (isSpaceByte(_str[leading])) {
        ++leading;
    }
    if (leading > 0) {
        _size -= leading;
        memmove(_str, _str + leading, _size + 1);
    }
}

void String::clear() {
    releaseStorage(currentCounter());
    _size = 0;
    _str = _internBuffer;
    _str[0] = '\0';
}

uint32 String::hash() const {
    return hashChars(c_str());
}

String String::format(const char *fmt, ...) {
    String output;
    assert(output.isStorageIntern());

    va_list va;
    va_start(va, fmt);
    int len = vsnprintf(output._str, kInternBufferSize, fmt, va);
    va_end(va);

    if (len < 0) {
        // The formatter could not tell the length: retry with ever larger buffers.
        uint32 bufferSize = kInternBufferSize;
        do {
            bufferSize *= 2;
            output.reserveStorage(bufferSize - 1, false);
            assert(!output.isStorageIntern());
            bufferSize = output._capacity;
            va_start(va, fmt);
            len = vsnprintf(output._str, bufferSize, fmt, va);
            va_end(va);
        } while ((len < 0 && bufferSize < kFormatRetryLimit) ||
                 (len >= 0 && static_cast<uint32>(len) >= bufferSize));
        if (len < 0) {
            output._str[0] = '\0';
            len = 0;
        }
        output._size = len;
    } else if (static_cast<uint32>(len) < kInternBufferSize) {
        output._size = len;
    } else {
        output.reserveStorage(len, false);
        va_start(va, fmt);
        const int len2 = vsnprintf(output._str, len + 1, fmt, va);
        va_end(va);
        assert(len == len2);
        output._size = len2;
    }
    return output;
}

bool operator==(const char *x, const String &y) {
    return y.equals(x);
}

bool operator!=(const char *x, const String &y) {
    return !y.equals(x);
}

String operator+(const String &x, const String &y) {
    String result(x);
    result += y;
    return result;
}

String operator+(const char *x, const String &y) {
    String result(x);
    result += y;
    return result;
}

String operator+(const String &x, const char *y) {
    String result(x);
    result += y;
    return result;
}

String operator+(char x, const String &y) {
    String result(x);
    result += y;
    return result;
}

String operator+(const String &x, char y) {
    String result(x);
    result += y;
    return result;
}

namespace {

// The multiplier of the string hash.
const uint32 kHashMultiplier = 1000003;

template <int (*Fold)(char)> uint32 hashFolded(const char *str) {
    // The first byte, taken as signed, seeds the hash (computed unsigned to wrap around cleanly).
    uint32 h = static_cast<uint32>(static_cast<int32>(static_cast<int8>(Fold(*str)))) << 7;
    uint32 size = 0;
    for (; *str; ++str, ++size) {
        h = (h * kHashMultiplier) ^ static_cast<byte>(Fold(*str));
    }
    return h ^ size;
}

int keepByte(char c) {
    return c;
}

} // namespace

uint32 hashChars(const char *str) {
    return hashFolded<keepByte>(str);
}

uint32 hashCharsNoCase(const char *str) {
    return hashFolded<lowerByte>(str);
}

bool matchPattern(const char *str, const char *pat, bool ignoreCase, bool pathMode) {
    assert(str);
    assert(pat);

    // The backtracking point: the pattern just after the latest '*', and the text that '*' has
    // reached. Null while there is none.
    const char *retryPat = nullptr;
    const char *retryStr = nullptr;

    for (;;) {
        if (pathMode && *str == '/') {
            // No wildcard reaches across a separator.
            retryPat = nullptr;
            retryStr = nullptr;
            if (*pat == '?') {
                return false;
            }
        }

        if (*pat == '*') {
            ++pat;
            retryPat = pat;
            retryStr = str;
            if (*pat == '\0') {
                return true;
            }
        } else if (*pat == '?') {
            if (*str == '\0') {
                return false;
            }
            ++str;
            ++pat;
        } else {
            const bool same = ignoreCase ? lowerByte(*pat) == lowerByte(*str) : *pat == *str;
            if (same) {
                if (*str == '\0') {
                    return *pat == '\0';
                }
                ++str;
                ++pat;
            } else {
                if (retryPat == nullptr || *retryStr == '\0') {
                    return false;
                }
                // Let the '*' take one more character and try the rest of the pattern again.
                ++retryStr;
                str = retryStr;
                pat = retryPat;
                if (*str == '\0') {
                    return *pat == '\0';
                }
            }
        }
    }
}

String lastPathPart(const String &path, char sep) {
    const char *const begin = path.c_str();
    const char *end = begin + path.size();
    while (end > begin && end[-1] == sep) {
        --end;
    }
    if (end == begin) {
        return String();
    }
    const char *start = end;
    while (start > begin && start[-1] != sep) {
        --start;
    }
    return String(start, end);
}

String cleanPath(const String &path, char sep) {
    if (path.isEmpty()) {
        return path;
    }

    const char *cur = path.c_str();
    const char *const end = cur + path.size();
    String result;
    if (*cur == sep) {
        result += sep;
    }
    while (cur < end) {
        while (cur < end && *cur == sep) {
            ++cur;
        }
        const char *const component = cur;
        while (cur < end && *cur != sep) {
            ++cur;
        }
        const uint32 len = cur - component;
        if (len == 0 || (len == 1 && *component == '.')) {
            continue;
        }
        if (!result.isEmpty() && result.back() != sep) {
            result += sep;
        }
        result += String(component, len);
    }
    return result;
}

const char *skipLeadingSpace(const char *text) {
    while (isSpaceByte(*text)) {
        ++text;
    }
    return text;
}

char *skipLeadingSpace(char *text) {
    while (isSpaceByte(*text)) {
        ++text;
    }
    return text;
}

char *cutTrailingSpace(char *text) {
    char *end = text + strlen(text);
    while (end > text && isSpaceByte(end[-1])) {
        *--end = '\0';
    }
    return text;
}

char *trimCString(char *text) {
    return cutTrailingSpace(skipLeadingSpace(text));
}
