#pragma once

// r3d-query's "visible" mode (built where the test-made GL context is): the view's culling of a scene file as JSON.

/// argv[1] is "visible"; returns the process exit code (2 on wrong arguments, 1 when the scene or GL cannot be had).
int VisibleQuery(int argc, char** argv);
