#include "../../../../Escape.txt"
void VS() {}
void PS() {}
