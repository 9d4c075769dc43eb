// The tool's look: the Fusion style with a dark palette, and the two status colours drawn on
// it, all in one place.
#pragma once

#include <QColor>

class QApplication;

void ApplyDarkLook(QApplication& app);

// The background of the window and of its group boxes.
inline const QColor clWindowBackground(37, 37, 38);

// Status label colours: green for a working connection, red for none or a failure. Light tints
// of the two hues, so that small text on the dark backgrounds keeps a contrast of at least
// 4.5:1 (green about 7.8:1, red about 6.8:1 on the window background).
inline const QColor clGreen(96, 208, 96);
inline const QColor clRed(255, 140, 140);
