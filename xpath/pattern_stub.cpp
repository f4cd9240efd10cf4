// Stands in for the pattern family until it lands: no pattern is made yet,
// so the list to free is always empty.
#include <ostrel2/pattern.h>

extern "C" void xmlFreePatternList(xmlPatternPtr comp) { (void)comp; }
