#pragma once
// Test support of the suites whose layer has widgets (the rest is in testsupport.h):
//  - closing the active modal dialog or message box so that no test hangs,
//  - what a widget shows on screen.

#include "testsupport.h"

#include <QImage>
#include <QString>

class QWidget;

namespace orvanto::test {

// Closes the active modal widget (QMessageBox or QDialog) as soon as one is shown, once.
// accept = true presses the default/accept button, false rejects. Returns nothing; the
// text of the box that was closed can be read with lastModalText().
void closeNextModal(bool accept = true, int timeoutMs = 10000);
QString lastModalText();
QString lastModalTitle();
// Forgets every closeNextModal() still waiting for its box (for a box that must not come).
void stopClosingModals();

// What a widget shows, as 32-bit RGB. A widget with its own native window (a window, or a
// video renderer that paints on screen, and its ancestors) is painted now and read back from
// the screen, where what its native children draw is seen too (each suite has its own X
// server, so nothing covers it); any other widget is rendered with grab().
QImage shownPicture(QWidget* w);

} // namespace orvanto::test
