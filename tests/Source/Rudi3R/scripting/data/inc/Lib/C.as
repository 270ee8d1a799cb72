// Beside the including file: never the one an include of "C.as" from Lib/A.as finds.
String FromC() { return "wrong C"; }
