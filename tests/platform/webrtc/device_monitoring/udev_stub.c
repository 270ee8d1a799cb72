/* A libudev that lacks most of its entry points. */
void* udev_new(void) { return (void*)1; }
