/*
 * Closes modal windows from a polling timer that is parented to the application and named, so that
 * stopClosingModals can find and delete closers still waiting. The closed box's title and text are
 * kept in file-level strings. shownPicture reads a widget through grab() or from the screen.
 */
#include "widgetsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace orvanto::test {

namespace {
const char kModalCloser[] = "orvanto-test-modal-closer";
QString g_lastModalText;
QString g_lastModalTitle;
} // namespace

void closeNextModal(bool accept, int timeoutMs)
{
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QLatin1String(kModalCloser));
    // Counts the remaining 20 ms polls (10000 ms gives 500). It is held through a pointer because
    // the lambda is not mutable and must still decrement it.
    auto remaining = std::make_shared<int>(timeoutMs / 20);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, accept, remaining]() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            if (--*remaining <= 0)
                timer->deleteLater();
            return;
        }
        // Stopping and deleting the timer here makes each closer handle only one modal.
        timer->stop();
        timer->deleteLater();
        g_lastModalTitle = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            g_lastModalText = box->text();
            QAbstractButton* button = accept ? box->defaultButton() : box->escapeButton();
            // With no default or escape button the first button is pressed. A box with no buttons
            // is ended directly with the matching result.
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().constFirst();
            if (button)
                button->click();
            else
                box->done(accept ? QDialog::Accepted : QDialog::Rejected);
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            g_lastModalText.clear();
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        } else {
            g_lastModalText.clear();
            w->close();
        }
    });
    timer->start();
}

void stopClosingModals()
{
    const auto closers = qApp->findChildren<QTimer*>(QLatin1String(kModalCloser), Qt::FindDirectChildrenOnly);
    for (QTimer* timer : closers)
        delete timer;
}

QString lastModalText() { return g_lastModalText; }
QString lastModalTitle() { return g_lastModalTitle; }

QImage shownPicture(QWidget* w)
{
    // A widget without a native window has nothing on screen to read, so it is rendered. Otherwise
    // it is repainted first so that the screen shows its current state.
    if (!w->internalWinId())
        return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    w->repaint();
    QScreen* screen = w->screen();
    return screen->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace orvanto::test
