#include /* a comment */ "Other.as"
void Start() {}
