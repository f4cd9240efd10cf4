// Helpers shared by the datatype sources: the lexical parser behind every
// entry point, and the calendar and number helpers.
#ifndef OSTREL2_SCHEMAS_TYPES_INTERNAL_H
#define OSTREL2_SCHEMAS_TYPES_INTERNAL_H

#include <ostrel2/schemastypes.h>

namespace ostrel2::schemas {

// Checks value against the built-in type. normalised 0 applies the type's
// whitespace rule first; stringValue 1 makes string, anySimpleType and
// anyType give a value too. The result codes are those of the exported
// entry points.
int parseValue(xmlSchemaTypePtr type, const xmlChar *value, xmlSchemaValPtr *val,
               xmlNodePtr node, int normalised, int stringValue) noexcept;

// Whether replacing (replaceOnly) or collapsing whitespace changes value.
bool needsNormalising(const xmlChar *value, bool replaceOnly) noexcept;
// Tab, line feed, carriage return, space.
inline bool isWsp(xmlChar c) noexcept { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }
bool isLeapYear(long year) noexcept;
// Days of the month (1 to 12) in that year.
int monthLength(int month, long year) noexcept;
// strtod and strtof under the "C" locale.
double parseDoubleC(const char *text, char **end) noexcept;
float parseFloatC(const char *text, char **end) noexcept;
// The comparison of two values (or, for the string kinds, of the lexical
// strings standing in for absent values) under whitespace modes.
int compareValuesCore(xmlSchemaValPtr x, const xmlChar *xstr, int xws, xmlSchemaValPtr y,
                      const xmlChar *ystr, int yws, int xkind, int ykind) noexcept;
// A zeroed value of that kind; NULL when out of memory.
xmlSchemaValPtr newValue(int kind) noexcept;
// A record the next newValue of this thread may use instead of a new
// block, for a kind that owns no storage (numbers, booleans, dates,
// durations): the caller of a check that needs the value only for a
// moment offers one on its stack, then withdraws it; a value equal to the
// offered record must not be freed.
void offerScratchValue(xmlSchemaValPtr slot) noexcept;
void withdrawScratchValue() noexcept;
// xmlSchemaFreeValue for the parser's own failure paths: leaves the offered
// record alone.
void freeParsed(xmlSchemaValPtr v) noexcept;

}  // namespace ostrel2::schemas

#endif  // OSTREL2_SCHEMAS_TYPES_INTERNAL_H
