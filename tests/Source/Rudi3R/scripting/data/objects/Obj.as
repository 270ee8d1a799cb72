// A script instance's side of the object and event proof: what it subscribes from its methods is its own.

class Obj : ScriptObject
{
    void Start()
    {
        SubscribeToEvent("Probe", "HandleProbe");
        SubscribeToEvent("InstanceOnly", "HandleProbe");
        SubscribeToEvent("Storm", "HandleStorm");
        RunnerTrace("instanceHasInstanceOnly=" + HasSubscribedToEvent("InstanceOnly"));
    }

    void HandleProbe(StringHash eventType, VariantMap& eventData)
    {
        eventData["Count"] = eventData["Count"].GetInt() + 1;
        Object@ sender = GetEventSender();
        RunnerTrace("instanceProbe sender=" + (sender is null ? "null" : sender.typeName));
    }

    void HandleStorm(StringHash eventType, VariantMap& eventData)
    {
        RunnerTrace("instanceStorm");
    }

    void Update(float timeStep)
    {
        RunnerTrace("update frameNumber=" + time.frameNumber + " timeStep=" + time.timeStep);
    }
}
