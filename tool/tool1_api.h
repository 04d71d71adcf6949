// Marks the functions that the tool library exports. The project builds with hidden visibility, so
// only what carries this mark is reachable from other modules.
#pragma once

#define QV_TOOL1_API __attribute__((visibility("default")))
