// Delayed calls and event handlers of a script file, traced as "name@frame".
Array<String> trace;
bool globalHas = false;
bool methodHasBefore = true;
bool methodHasAfter = false;
bool removedHas = true;

void record(const String&in name) { trace.Push(name + "@" + runnerFrame); }

class Listener
{
    void subscribe()
    {
        methodHasBefore = RunnerHasEventHandler("Ping");
        RunnerSubscribeToEvent("Ping", "onPing");
        methodHasAfter = RunnerHasEventHandler("Ping");
    }
    void unsubscribe()
    {
        RunnerUnsubscribeFromEvent("Ping");
        removedHas = RunnerHasEventHandler("Ping");
    }
    void onPing() { record("released listener"); }
}

void setup()
{
    RunnerDelayedExecute(0.1f, true, "void periodic()");
    RunnerDelayedExecute(-1.0f, false, "void onceNegative()");
    RunnerDelayedExecute(-1.0f, true, "void everyFrame()");
    RunnerDelayedExecute(0.15f, false, "void first()");
    RunnerDelayedExecute(0.15f, false, "void second()");
    RunnerDelayedExecute(0.12f, true, "void byDeclaration()");
    RunnerDelayedExecute(0.12f, true, "byDeclaration");
    RunnerDelayedExecute(0.2f, false, "void clearByDeclaration()");
    RunnerDelayedExecute(0.0f, false, "void again()");
    RunnerDelayedExecute(0.37f, false, "void clearAll()");
    RunnerDelayedExecute(0.01f, true, "void missing()");

    RunnerSubscribeToEvent("Ping", "onPing");
    globalHas = RunnerHasEventHandler("Ping");
    Listener released;
    released.subscribe();
    Listener removed;
    removed.subscribe();
    removed.unsubscribe();
}

void periodic() { record("periodic"); }
void onceNegative() { record("onceNegative"); }
void everyFrame() { record("everyFrame"); }
void first() { record("first"); }
void second() { record("second"); }
void byDeclaration() { record("byDeclaration"); }
void clearByDeclaration() { record("clearByDeclaration"); RunnerClearDelayedExecute("void byDeclaration()"); }
// Schedules itself without delay: once a frame, never again within the same one.
void again() { record("again"); RunnerDelayedExecute(0.0f, false, "void again()"); }
void clearAll() { record("clearAll"); RunnerClearDelayedExecute(""); }
void onPing() { record("ping"); }
