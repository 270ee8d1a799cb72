// The main file: two spellings of one include, and a directive the scanner must leave alone.
#include "Lib/A.as"
#include "B.as"
#include "lib/a.as"

Array<String> trace;
String received;
int depth = 0;
int taken = -1;
int first = -1;
int second = -1;
int third = -1;
int calls = 0;

void Start() { trace.Push("Main"); trace.Push(FromA()); trace.Push(FromB()); trace.Push(FromC()); }
void takeInt(int value) { taken = value; }
void takeDouble(double value) { taken = value == 0 ? -100 : int(value); }
void three(int a, int b, int c) { first = a; second = b; third = c; }
void none() { ++calls; }
void takeString(const String&in value) { received = value; }
void takeValue(String value) { received = value; }
class Thing : ScriptObject { int n; }
class Plain { int n; }
void takeThing(Thing@ thing) { ++calls; }
void dive(int level) { depth = level; if (level < 70) RunnerCall("void dive(int)", level + 1); }
void fail() { int zero = 0; taken = 1 / zero; }
