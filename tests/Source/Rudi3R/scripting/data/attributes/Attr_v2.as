// The next version of Attr.as, loaded over it while the scene runs: i stays, f is renamed g, v is an int now. Its
// first update queues a call only where i still has its initial value.
class Holder : ScriptObject {
  int i = 5;
  float g = 2.5f;
  int v = 4;
  Node@ n;
  void Update(float step) {
    if (i == 5) {
      i = 7;
      RunnerQueue(1.0f, true, "void Tick()");
    }
  }
  void Tick() { RunnerTrace("Tick"); }
}
