// Compile-time checks of the build against the desktop's headers, for the phone's 32-bit
// pointers: the phone's record layouts as phone.h declares them, and every value that the
// programs use, as the desktop's headers (or, for the phone's own calls, phone.h) give it, equal
// to the value in the stand-in's headers. A difference fails the build, naming the value.
#include <shlobj.h>

#include <cstddef>

#include "phone_values.h"

static_assert(sizeof(void*) == 4, "the checks are of the phone's pointer size");

// The record that the menu bar is made from: the phone's shell checks cbSize against it.
static_assert(sizeof(SHMENUBARINFO) == 36, "SHMENUBARINFO");
// The cell query reads the answer's cell identity at offset 20 and needs 24 bytes for it.
static_assert(offsetof(RILCELLTOWERINFO, dwCellID) == 20, "RILCELLTOWERINFO::dwCellID");
static_assert(sizeof(RILCELLTOWERINFO) == 140, "RILCELLTOWERINFO");

// A resource name compares as its number.
#undef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (i)

#define DESKTOP(name) static_assert(phone_##name == (long long)(name), #name);
#define PHONE(name) static_assert(phone_##name == (long long)(name), #name);
#define RESOURCE(name) static_assert(phone_##name == (long long)(name), #name);
#include "constants.def"
