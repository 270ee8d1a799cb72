#include "/etc/hostname"
void Start() {}
