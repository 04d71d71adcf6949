// Marks what the parallel-port proxy library exports. The project builds with hidden visibility, so
// only what carries this mark is reachable from other modules.
#pragma once

#define QV_PPPROXY_API __attribute__((visibility("default")))
