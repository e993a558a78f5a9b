// resource_ids.h: the command ids shared by the resource script (kelx.rc) and the viewer's
// window procedure, defined once here. Plain #define, so the resource compiler reads it too.
#pragma once

// Help menu: About Kelvane Viewer...
#define IDM_ABOUT 200
