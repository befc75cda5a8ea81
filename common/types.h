#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

// Fixed-width integer names used throughout the project, and the guarantee that assertions are on
// in our own build (MOHAWK_REQUIRE_ASSERTIONS is defined there; a program that uses the installed
// library chooses for itself).

#include <cstdint>

#if defined(NDEBUG) && defined(MOHAWK_REQUIRE_ASSERTIONS)
#error "Assertions must stay enabled: the code relies on them to stop on programming errors."
#endif

typedef uint8_t byte;
typedef uint8_t uint8;
typedef int8_t int8;
typedef uint16_t uint16;
typedef int16_t int16;
typedef uint32_t uint32;
typedef int32_t int32;
typedef uint64_t uint64;
typedef int64_t int64;
typedef unsigned int uint;

#endif
