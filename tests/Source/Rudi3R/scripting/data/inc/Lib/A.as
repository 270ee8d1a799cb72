// Found beside the main file, not beside this one.
#include "C.as"
String FromA() { return "A"; }
