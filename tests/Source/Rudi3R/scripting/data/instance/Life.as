// A node's life as the scene drives it, with a repeating delayed method and what the context says inside a method
// and inside a global function the method calls.
void GlobalProbe()
{
    RunnerProbe("global");
}

class Life : ScriptObject
{
    void Start()
    {
        RunnerTrace("Start");
        RunnerQueue(0.5f, true, "Tick");
        RunnerProbe("method");
        GlobalProbe();
    }
    void Stop() { RunnerTrace("Stop"); }
    void DelayedStart() { RunnerTrace("DelayedStart"); }
    void Update(float step) { RunnerTraceStep("Update", step); }
    void PostUpdate(float step) { RunnerTraceStep("PostUpdate", step); }
    void Tick() { RunnerTrace("Tick"); }
}

// Removes its own node from inside its update, then goes on.
class Doomed : ScriptObject
{
    int count = 0;
    void Update(float step)
    {
        count += 1;
        RunnerRemoveNode();
        count += 1;
        RunnerTrace("after removal " + count);
    }
    void Stop() { RunnerTrace("Stop"); }
}
