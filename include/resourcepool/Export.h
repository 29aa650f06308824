/// @file
/// The export marker of the library's interface (not shown in the reference).
#pragma once

// Marks what the library exports; everything else stays inside it.
#define RP_EXPORT __attribute__((visibility("default")))
