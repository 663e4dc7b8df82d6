#pragma once

#include <QIcon>

// Quillon's application icon, painted at 16, 32, 48 and 64 pixels from the
// same motif as the logo. Needs a QGuiApplication.
QIcon AppIcon();
