// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Linked into the program in sanitizer builds only, where it unloads no
// library: every module loaded stays mapped until the process ends.
//
// LeakSanitizer looks for leaks when the program ends and names each one by
// the modules on its allocation stack. A library loaded and unloaded before
// then is no longer there to be named. Qt's Wayland plugin probes EGL, and
// Mesa loads its graphics driver for the probe and unloads it after; an
// allocation the driver never frees is then reported from "<unknown module>",
// which no suppression can match, and the check fails on a machine whose
// driver leaks. Kept loaded, the driver is named in the report, and
// scripts/lsan.supp says whose the leak is. Our own code unloads nothing, so
// nothing of ours is hidden by this.
#include <dlfcn.h>

int dlclose(void* /*handle*/) noexcept { return 0; }
