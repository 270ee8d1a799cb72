void Other() {}
