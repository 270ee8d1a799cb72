// Bones of a model the checker wrote (Boned.mdl: Root, Arm under Root, Hand under Arm; Other.mdl: one bone), one
// group per function, each returning "key=value" rows that check_skeleton.py predicts.

String V3(const Vector3&in v)
{
    return v.x + "," + v.y + "," + v.z;
}

String[]@ t_bones()
{
    String[] rows;
    ResetTestScene();
    Skeleton@ skeleton = LoadBonedModel("Boned.mdl");
    rows.Push("numBones=" + skeleton.numBones);
    for (uint i = 0; i < skeleton.numBones; ++i)
    {
        Bone@ bone = skeleton.bones[i];
        rows.Push("bone" + i + "=" + bone.name + "|" + V3(bone.initialPosition) + "|" + bone.initialRotation.w + ","
            + bone.initialRotation.x + "," + bone.initialRotation.y + "," + bone.initialRotation.z + "|"
            + V3(bone.initialScale) + "|" + bone.animated + "|" + bone.radius + "|" + V3(bone.boundingBox.min) + "|"
            + V3(bone.boundingBox.max) + "|" + NodeName(bone.node));
    }
    rows.Push("pastEnd=" + (skeleton.bones[skeleton.numBones] is null));
    rows.Push("farPastEnd=" + (skeleton.bones[0xffffffff] is null));
    rows.Push("root=" + skeleton.rootBone.name);
    rows.Push("byName=" + skeleton.GetBone("Hand").name);
    rows.Push("missing=" + (skeleton.GetBone("Nope") is null));
    Bone@ arm = skeleton.GetBone("Arm");
    arm.animated = false;
    arm.radius = 2.5f;
    arm.initialPosition = Vector3(7, 8, 9);
    rows.Push("written=" + skeleton.bones[1].animated + "|" + skeleton.bones[1].radius + "|"
        + V3(skeleton.bones[1].initialPosition));
    rows.Push("same=" + (skeleton.GetBone("Arm") is skeleton.bones[1]));
    @skeleton = null;
    @arm = null;
    DropTestScene();
    return rows;
}

String[]@ t_bone_nodes()
{
    String[] rows;
    ResetTestScene();
    Skeleton@ skeleton = LoadBonedModel("Boned.mdl");
    Bone@ hand = skeleton.GetBone("Hand");
    Bone@ arm = skeleton.GetBone("Arm");
    @hand.node = null;
    rows.Push("cleared=" + NodeName(hand.node));
    @hand.node = arm.node;
    rows.Push("moved=" + NodeName(hand.node));
    @hand.node = hand.node;
    rows.Push("again=" + NodeName(hand.node));
    // The arm's node goes (with its child the hand's node): both bones read null, not a freed node.
    RemoveNode(arm.node);
    rows.Push("destroyed=" + NodeName(arm.node) + "," + NodeName(hand.node) + "," + NodeName(skeleton.rootBone.node));
    @hand = null;
    @arm = null;
    @skeleton = null;
    DropTestScene();
    return rows;
}

String[]@ t_bone_kept_across_model()
{
    String[] rows;
    ResetTestScene();
    Skeleton@ skeleton = LoadBonedModel("Boned.mdl");
    Bone@ hand = skeleton.GetBone("Hand");
    // Another model replaces the bones while the script holds one: the old record stays readable.
    SetBonedModel("Other.mdl");
    rows.Push("keptBone=" + hand.name + "|" + V3(hand.initialPosition) + "|" + NodeName(hand.node));
    rows.Push("newBones=" + skeleton.numBones + "|" + skeleton.bones[0].name);
    SetBonedModel("");
    rows.Push("noModel=" + skeleton.numBones + "|" + hand.name);
    // The model's node goes; the handles keep the model (and so the skeleton) alive.
    RemoveBonedNode();
    rows.Push("nodeGone=" + skeleton.numBones + "|" + hand.name + "|" + (skeleton.rootBone is null));
    @hand = null;
    @skeleton = null;
    DropTestScene();
    return rows;
}
