#pragma once

#include <QString>

class QLineEdit;

// The tooltip of the port-number field: one line per port number that names a
// device present now, "COM33  /dev/ttyUSB0  FT232R USB UART", so the user can
// find their number without reading anything else.
QString PortNumberToolTipText();

// Builds the text above each time the field's tooltip is about to show, so a
// device plugged in while the program runs is listed.
void InstallPortNumberToolTip(QLineEdit* edit);
