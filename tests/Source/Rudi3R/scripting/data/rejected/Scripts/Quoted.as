#include 'Other.as'
void Start() {}
