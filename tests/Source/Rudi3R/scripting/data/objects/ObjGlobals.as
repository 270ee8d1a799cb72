// The script file's side of the object and event proof: setup() runs as a file function once the instance of
// Obj.as exists, and traces one "name=value" row per fact the checker judges.

Object@ fileSender;
uint storms = 0;

void Row(const String&in name, const String&in value)
{
    RunnerTrace(name + "=" + value);
}

void HandleProbeFile(StringHash eventType, VariantMap& eventData)
{
    eventData["Count"] = eventData["Count"].GetInt() + 1;
    @fileSender = GetEventSender();
    RunnerTrace("fileProbe sender=" + (fileSender is null ? "null" : fileSender.typeName));
}

void HandleBound(StringHash eventType, VariantMap& eventData)
{
    Object@ sender = GetEventSender();
    RunnerTrace("fileBound sender=" + (sender is null ? "null" : sender.typeName));
}

void HandleNamed()
{
    RunnerTrace("fileNamed");
}

// Unsubscribes every handler of the event it runs in, then sends it again.
void HandleStorm(StringHash eventType, VariantMap& eventData)
{
    ++storms;
    RunnerTrace("fileStorm");
    UnsubscribeFromEvent("Storm");
    if (storms < 5)
        SendEvent("Storm");
}

void HandleKept(StringHash eventType, VariantMap& eventData)
{
    RunnerTrace("fileKept " + eventData["Name"].GetString());
}

void setup()
{
    SubscribeToEvent("Probe", "HandleProbeFile");
    Row("fileHasProbe", "" + HasSubscribedToEvent("Probe"));
    Row("fileHasInstanceOnly", "" + HasSubscribedToEvent("InstanceOnly"));
    Row("topLevelSender", GetEventSender() is null ? "null" : "object");

    VariantMap data;
    data["Count"] = 0;
    SendEvent("Probe", data);
    Row("probeCount", "" + data["Count"].GetInt());

    Object@ clock = time;
    SubscribeToEvent(clock, "Bound", "HandleBound");
    Row("boundToClock", "" + HasSubscribedToEvent(clock, "Bound"));
    Row("boundToOther", "" + HasSubscribedToEvent(fileSender, "Bound"));
    Row("boundToNull", "" + HasSubscribedToEvent(null, "Bound"));
    Row("boundPlain", "" + HasSubscribedToEvent("Bound"));
    Row("anyBound", "" + HasAnyObjectSubscribedToEvent("Bound"));
    Row("anyProbe", "" + HasAnyObjectSubscribedToEvent("Probe"));
    Row("anyNothing", "" + HasAnyObjectSubscribedToEvent("Nothing"));
    clock.SendEvent("Bound");
    SendEvent("Bound");
    SubscribeToEvent(null, "Bound", "HandleBound");
    SubscribeToEvent("Named", "void HandleNamed()");
    SendEvent("Named");
    SubscribeToEvent("Missing", "HandleMissing");
    Row("missingSubscribed", "" + HasSubscribedToEvent("Missing"));
    RegisterEventName("Probe");

    SubscribeToEvent("Storm", "HandleStorm");
    SendEvent("Storm");
    Row("storms", "" + storms);

    SubscribeToEvent("A", "HandleKept");
    SubscribeToEvent("B", "HandleKept");
    UnsubscribeFromAllEventsExcept(null);
    Row("nullKeepsA", "" + HasSubscribedToEvent("A"));
    Row("nullKeepsB", "" + HasSubscribedToEvent("B"));
    Row("nullKeepsBound", "" + HasSubscribedToEvent(clock, "Bound"));
    UnsubscribeFromAllEventsExcept({"A"});
    Row("exceptKeepsA", "" + HasSubscribedToEvent("A"));
    Row("exceptDropsB", "" + HasSubscribedToEvent("B"));
    Row("exceptDropsProbe", "" + HasSubscribedToEvent("Probe"));
    Row("exceptDropsBound", "" + HasSubscribedToEvent(clock, "Bound"));
    VariantMap named;
    named["Name"] = "a";
    SendEvent("A", named);
    named["Name"] = "b";
    SendEvent("B", named);
    UnsubscribeFromEvent(clock, "A");
    UnsubscribeFromEvents(clock);
    Row("senderFormsKeepA", "" + HasSubscribedToEvent("A"));
    UnsubscribeFromAllEvents();
    Row("allGone", "" + HasSubscribedToEvent("A"));

    SetGlobalVar("Score", Variant(5));
    Row("scoreLower", "" + GetGlobalVar("score").GetInt());
    globalVars["SCORE"] = 7;
    Row("scoreAfterMap", "" + GetGlobalVar("Score").GetInt());
    Row("globalCount", "" + globalVars.length);
    Row("unknownEmpty", "" + GetGlobalVar("NeverSet").empty);
    Row("unknownNotAdded", "" + globalVars.Contains("NeverSet"));

    Row("typeName", GetTypeName(StringHash("ScriptFile")));
    Row("typeNameUnknown", "[" + GetTypeName(StringHash("NoSuchType")) + "]");
    Row("timeType", time.typeName);
    Row("timeRefs", "" + (time.refs > 0));
    Row("frameAtSetup", "" + time.frameNumber);
    Row("timeStamp", time.timeStamp);
    Row("sinceEpoch", "" + time.timeSinceEpoch);
    Row("elapsed", "" + (time.elapsedTime >= 0));

    Timer original;
    Timer copy = original;
    RunnerSleep(200);
    uint copied = copy.GetMSec(true);
    uint restarted = copy.GetMSec(false);
    uint continued = original.GetMSec(false);
    Row("timerCopy", "" + copied);
    Row("timerRestarted", "" + restarted);
    Row("timerOriginal", "" + continued);

    AttributeInfo info;
    Row("attributeType", "" + int(info.type));
    Row("attributeName", "[" + info.name + "]");
    Row("attributeMode", "" + info.mode);
    Row("attributeEnumNames", "" + info.enumNames.length);
    Row("attributeDefault", "" + info.defaultValue.empty);
    info.name = "Speed";
    AttributeInfo copiedInfo(info);
    Row("attributeCopy", copiedInfo.name);

    WeakHandle none;
    Row("weakNone", "" + none.expired + " " + none.refs + " " + none.weakRefs + " " + (none.Get() is null));
    WeakHandle toClock(time);
    Row("weakClock", "" + toClock.expired + " " + (toClock.Get() is time) + " " + (toClock.weakRefs > 0));
}
