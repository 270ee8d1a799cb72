RUDI3R_EVENT(E_BAR2D, Bar2D)
{
    RUDI3R_PARAM(P_BODY, Body); // RigidBody2D pointer
}
