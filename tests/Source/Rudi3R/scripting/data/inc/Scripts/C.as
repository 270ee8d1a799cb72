String FromC() { return "C"; }
