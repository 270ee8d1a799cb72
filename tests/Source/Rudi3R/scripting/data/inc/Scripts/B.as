String FromB() { return "B"; }
