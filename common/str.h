#ifndef COMMON_STR_H
#define COMMON_STR_H

// String: the project's byte string. The characters are always followed by a NUL, so c_str() can be
// handed to any C function.
//
// Storage: strings of up to 23 characters live inside the object (_internBuffer). Longer ones live in
// a heap array that copies share until one of them changes (copy-on-write). The array belongs jointly
// to every String whose _str points at it; once it has been shared, _refCount points at the number of
// owners, a chunk of g_refCountPool. The last owner to let go frees the array and returns the counter.
// A String never writes into storage it shares: every changing operation first takes its own copy.

#include "common/types.h"

class MemoryPool;

// The pool that every owner counter comes from. Created the first time storage is shared, never
// destroyed.
extern MemoryPool *g_refCountPool;

#if defined(__GNUC__)
#define COMMON_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define COMMON_PRINTF(fmtIndex, firstArg)
#endif

class String {
public:
    // Bytes of the inline buffer: 23 characters and their NUL.
    static constexpr uint32 kInternBufferSize = 24;
    static constexpr uint32 kMaxInternLength = kInternBufferSize - 1;

    String();
    // A null pointer gives the empty string.
    String(const char *str);
    // Exactly len bytes, NULs included.
    String(const char *str, uint32 len);
    // The bytes in [beginP, endP).
    String(const char *beginP, const char *endP);
    // The NUL character gives the empty string.
    explicit String(char c);
    String(const String &str);
    ~String();

    String &operator=(const String &str);
    String &operator=(const char *str);
    // Always one character, also for the NUL character.
    String &operator=(char c);

    String &operator+=(const String &str);
    String &operator+=(const char *str);
    // Always appended, the NUL character included.
    String &operator+=(char c);

    uint32 size() const { return _size; }
    const char *c_str() const { return _str; }
    bool isEmpty() const { return _size == 0; }
    // The last character, or NUL for the empty string.
    char back() const { return _size > 0 ? _str[_size - 1] : '\0'; }
    bool isStorageIntern() const { return _str == _internBuffer; }

    // What the storage looks like, for tests and diagnostics: the bytes the characters may use (24
    // inline), and the owner counter of external storage (null while it has never been shared).
    uint32 capacity() const { return isStorageIntern() ? kInternBufferSize : _capacity; }
    const int32 *refCounter() const { return isStorageIntern() ? nullptr : _refCount; }

    // Comparisons work on the NUL-terminated texts: characters after an embedded NUL take no part.
    int compare(const String &x) const;
    int compare(const char *x) const;
    int compareNoCase(const String &x) const;
    int compareNoCase(const char *x) const;
    bool equals(const String &x) const { return compare(x) == 0; }
    bool equals(const char *x) const { return compare(x) == 0; }
    bool equalsNoCase(const String &x) const { return compareNoCase(x) == 0; }
    bool equalsNoCase(const char *x) const { return compareNoCase(x) == 0; }

    bool operator==(const String &x) const { return equals(x); }
    bool operator==(const char *x) const { return equals(x); }
    bool operator!=(const String &x) const { return !equals(x); }
    bool operator!=(const char *x) const { return !equals(x); }
    bool operator<(const String &x) const { return compare(x) < 0; }
    bool operator<=(const String &x) const { return compare(x) <= 0; }
    bool operator>(const String &x) const { return compare(x) > 0; }
    bool operator>=(const String &x) const { return compare(x) >= 0; }

    bool startsWith(const String &x) const;
    bool startsWith(const char *x) const;
    bool endsWith(const String &x) const;
    bool endsWith(const char *x) const;
    bool contains(const String &x) const;
    bool contains(const char *x) const;
    bool contains(char x) const;

    bool matchPattern(const String &pat, bool ignoreCase = false, bool pathMode = false) const;
    bool matchPattern(const char *pat, bool ignoreCase = false, bool pathMode = false) const;

    void removeAt(uint32 p);
    void removeLast();
    // p == size() appends c, so the terminating NUL is never overwritten.
    void setAt(char c, uint32 p);
    // Inserts c before position p; p == size() appends.
    void insertAt(char c, uint32 p);
    void toLower();
    void toUpper();
    // Removes leading and trailing white space.
    void trim();
    void clear();

    uint32 hash() const;

    static String format(const char *fmt, ...) COMMON_PRINTF(1, 2);

private:
    // Makes room for newSize characters and their NUL in storage this String does not share.
    void reserveStorage(uint32 newSize, bool keepOld);
    // Gives the String storage of its own, keeping the contents.
    void unshare();
    // Registers one more owner of the external storage.
    void shareStorage() const;
    // Lets go of the current storage; counter is its owner counter as it was before any change.
    void releaseStorage(int32 *counter);
    void assignChars(const char *str, uint32 len);
    // The owner counter of the current storage (null for inline storage).
    int32 *currentCounter() const { return isStorageIntern() ? nullptr : _refCount; }

    uint32 _size;
    char *_str;
    union {
        char _internBuffer[kInternBufferSize];
        // Meaningful only while _str points at external storage.
        struct {
            // Null while the storage has a single owner that never shared it. Mutable because copying
            // a String registers the copy as an owner of the source's storage.
            mutable int32 *_refCount;
            uint32 _capacity;
        };
    };
};

bool operator==(const char *x, const String &y);
bool operator!=(const char *x, const String &y);

String operator+(const String &x, const String &y);
String operator+(const char *x, const String &y);
String operator+(const String &x, const char *y);
String operator+(char x, const String &y);
String operator+(const String &x, char y);

// Hash of a NUL-terminated text; hashCharsNoCase folds every byte to lower case first.
uint32 hashChars(const char *str);
uint32 hashCharsNoCase(const char *str);

// Whether the whole text matches the pattern: '*' matches any run of characters (none included), '?'
// exactly one. In path mode neither matches a '/', except a '*' that ends the pattern.
bool matchPattern(const char *str, const char *pat, bool ignoreCase = false, bool pathMode = false);

// The last component of a path, trailing separators ignored.
String lastPathPart(const String &path, char sep);
// The path without repeated separators and "." components; ".." is kept as it is.
String cleanPath(const String &path, char sep);

// Plain NUL-terminated texts, white space as isspace() sees it.
const char *skipLeadingSpace(const char *text);
char *skipLeadingSpace(char *text);
// Overwrites the trailing white space with NULs; returns text.
char *cutTrailingSpace(char *text);
char *trimCString(char *text);

#endif
