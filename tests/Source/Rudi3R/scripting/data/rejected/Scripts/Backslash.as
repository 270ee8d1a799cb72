#include "Sub\\Other.as"
void Start() {}
