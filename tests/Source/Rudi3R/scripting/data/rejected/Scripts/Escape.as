#include "../../inc/Scripts/B.as"
void Start() {}
