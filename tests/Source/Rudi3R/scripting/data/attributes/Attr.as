// Members of every kind an instance shows or hides. The first update changes i and queues one repeating call, so a
// scene saved after two updates holds both; a loaded one (i already 7) queues nothing more.
class Buffer {}
namespace inner { class Node {} }
class Holder : ScriptObject {
  int i = 5;
  float f = 1.5f;
  Vector3 v;
  Node@ n;
  String _hidden;
  private int secret;
  int64 big;
  Buffer@ scriptHandle;
  Buffer scriptValue;
  inner::Node@ lookalike;
  void Update(float step) {
    if (i == 5) {
      i = 7;
      v = Vector3(1.0f, 2.0f, 3.0f);
      RunnerQueue(1.0f, true, "void Tick()");
    }
  }
  void Tick() { RunnerTrace("Tick"); }
}
