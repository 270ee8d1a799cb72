// Engine objects a script makes and drops (the test factory's TestAlpha): a weak handle expiring with its object,
// and an event whose sender is destroyed by its own handler.

TestAlpha@ sender;
WeakHandle watched;

void Row(const String&in name, const String&in value)
{
    RunnerTrace(name + "=" + value);
}

void HandleGone(StringHash eventType, VariantMap& eventData)
{
    Row("senderBefore", GetEventSender() is null ? "null" : GetEventSender().typeName);
    @sender = null;
    Row("senderDestroyed", "" + watched.expired);
    Object@ after = GetEventSender();
    Row("senderAfter", after is null ? "null" : after.typeName);
    Variant held(after);
    Row("heldAfter", "" + (held.GetPtr() is null));
}

void setup()
{
    TestAlpha@ alpha = TestAlpha();
    WeakHandle weak(alpha);
    WeakHandle copy(weak);
    WeakHandle assigned;
    assigned = alpha;
    Variant asPtr(alpha);
    Row("weakLive", "" + weak.expired + " " + weak.refs + " " + weak.weakRefs + " " + (weak.Get() is alpha));
    Row("ptrLive", "" + (asPtr.GetPtr() is alpha) + " " + asPtr.zero);
    @alpha = null;
    Row("weakGone", "" + weak.expired + " " + weak.refs + " " + (weak.Get() is null));
    Row("copyGone", "" + copy.expired + " " + assigned.expired + " " + copy.weakRefs);
    Row("ptrGone", "" + (asPtr.GetPtr() is null) + " " + asPtr.typeName + " " + asPtr.zero);

    @sender = TestAlpha();
    watched = sender;
    SubscribeToEvent(sender, "Gone", "HandleGone");
    // Only the sender's own event pointer runs the delivery: the script keeps no handle of its own across it.
    SendThrough(sender, "Gone");
    Row("topLevelAfter", GetEventSender() is null ? "null" : "object");
}
