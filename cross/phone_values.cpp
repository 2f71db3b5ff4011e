// The phone's values as the stand-in's headers give them. Only preprocessed, never compiled: the
// build keeps the rows that this expands to (`constexpr ... phone_NAME = VALUE;`) for checks.cpp,
// which cannot include these headers beside the desktop's.
#include <aygshell.h>
#include <bthutil.h>
#include <notify.h>
#include <ril.h>
#include <shellapi.h>
#include <windows.h>

// A resource name compares as its number.
#undef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) (i)

#define DESKTOP(name) constexpr long long phone_##name = (long long)(name);
#define PHONE(name) constexpr long long phone_##name = (long long)(name);
#define RESOURCE(name) constexpr long long phone_##name = (long long)(name);
#include "constants.def"
