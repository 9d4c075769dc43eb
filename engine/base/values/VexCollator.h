// The collator behind the engine's text comparison: the user's locale (the root collation for
// the "C" locale) in string-sort mode, tertiary strength, or secondary strength when case is
// ignored. One instance per thread and case mode.
#pragma once

#include <unicode/coll.h>

icu::Collator& VexTextCollator(bool caseInsensitive);
