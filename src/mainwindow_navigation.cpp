// The main window's navigation: switching the stacked pages, opening a course's details or
// a local file and going back from them, and the login hand-over.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "livelogin.h"
#include "logprefix.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/allinfowidget.h"
#include "mainWidget/familyeduwidget.h"
#include "mainWidget/homepagewidget.h"
#include "mainWidget/livewidget.h"
#include "mainWidget/localplaywidget.h"
#include "mainWidget/microlessonwidget.h"
#include "mainWidget/playwidget.h"
#include "mainWidget/searchwidget.h"
#include "mainWidget/teachertrainwidget.h"
#include "mediaWidget/userdata.h"
#include "picture/picturedecoder.h"

#include <QScrollBar>

void MainWindow::leaveAllMainWid()
{
    // Every page is told to leave, whichever is current; the details and local play pages also
    // close their players.
    for (baseMainWid* page : std::initializer_list<baseMainWid*>{m_homePageWid, m_liveWid, m_playWid,
                                                                 m_microLessonWid, m_familyEduWid, m_allInfoWid})
        page->leaveMainWid();
    m_allDetilsWid->leaveMainWid();
    m_allDetilsWid->closedPlayer();
    m_localPlayWidget->leaveMainWid();
    m_localPlayWidget->closedPlayer();
    m_teacherTrainWid->leaveMainWid();
    // The pictures of the pages left are not decoded any more: those waiting never begin, those
    // decoding stop; the pictures already decoded are kept for when the page comes back.
    PictureDecoder::stopUnder(ui->stackedWidget);
}

// Runs in this order: leave every page, reset the scroll, before, load the target, after, then
// show the stack index. With skipWhenCurrent, clicking the page already shown, such as home on
// home, does nothing.
void MainWindow::switchTo(baseMainWid* target, int index, const Switch& how)
{
    if (how.skipWhenCurrent && target == m_curMainWid)
        return;
    leaveAllMainWid();
    if (how.scrollReset)
        scrollAreaOf(index)->verticalScrollBar()->setValue(0);
    if (how.before)
        how.before();
    target->loadMainWid();
    if (how.after)
        how.after();
    ui->stackedWidget->setCurrentIndex(index);
    m_curMainWid = target;
}

void MainWindow::openRecordPage(baseMainWid* target)
{
    // Opening another course or file from the details or local playback page keeps the
    // page that those pages go back to.
    if (m_curMainWid != m_allDetilsWid && m_curMainWid != m_localPlayWidget)
        m_preMainWid = m_curMainWid;
    // Called from a switch's before step, so m_curMainWid above still names the page being left;
    // switchTo sets it to the same target at its end.
    m_curMainWid = target;
}

void MainWindow::onClickedBtnHomePage()
{
    switchTo(m_homePageWid, 0, {});
}

void MainWindow::onClickedBtnLiveMedia()
{
    switchTo(m_liveWid, 1, {});
}

void MainWindow::onClickedBtnTeacherTrain()
{
    LOG_DEBUG << "onClickedBtnTeacherTrain";
    switchTo(m_teacherTrainWid, 10, {});
}

void MainWindow::onClickedBtnLiveMoreMedia()
{
    // The more path skips when already on the page, otherwise scrolls to the top and calls
    // resetToAll before the page loads.
    switchTo(m_liveWid, 1, {true, true, [this] { m_liveWid->resetToAll(); }, {}});
}

void MainWindow::onClickedBtnPlayMedia()
{
    switchTo(m_playWid, 2, {});
}

void MainWindow::onClickedBtnMicroLsnMedia()
{
    switchTo(m_microLessonWid, 3, {});
}

void MainWindow::onClickedBtnPlayMoreMedia()
{
    switchTo(m_playWid, 2, {true, true, [this] { m_playWid->resetToAll(); }, {}});
}

void MainWindow::onClickedBtnFamilyEdu()
{
    switchTo(m_familyEduWid, 4, {});
}

void MainWindow::onClickedBtnFamilyEduMore()
{
    // For the family page resetToAll comes after loadMainWid, not before.
    switchTo(m_familyEduWid, 4, {true, true, {}, [this] { m_familyEduWid->resetToAll(); }});
}

void MainWindow::onClickedBtnVideoSession() {}

void MainWindow::switchToPersonCentre(int subPage)
{
    // Never skipped, so another personal centre button reloads the page even while it is shown;
    // the sub-page index is set before loadMainWid runs, 2 for the cache button.
    switchTo(m_allInfoWid, 5, {false, true, [this, subPage] { m_allInfoWid->m_curBtnIndex = subPage; }, {}});
}

void MainWindow::onClickedBtnPersonInfo()
{
    switchToPersonCentre(3);
}

void MainWindow::onClickedBtnMySetting()
{
    switchToPersonCentre(4);
}

void MainWindow::onClickedBtnPersonCache()
{
    switchToPersonCentre(2);
}

void MainWindow::onClickedBtnPersonSpace()
{
    switchToPersonCentre(0);
}

void MainWindow::onClickedSearchBtn(QString text)
{
    // Never skipped, so a second search from the search page loads again with the new keyword.
    switchTo(m_searchWid, 7, {false, true, [this, text] { m_searchWid->setKeyword(text); }, {}});
}

void MainWindow::openDetails(const QJsonObject& record, bool live)
{
    switchTo(m_allDetilsWid, 6, {false, true, [this, record, live] {
                                     openRecordPage(m_allDetilsWid);
                                     // Only live courses show the Q&A browser and the video
                                     // button.
                                     m_allDetilsWid->setQaBrowserVisible(live);
                                     m_allDetilsWid->setBtnVideoVisible(live);
                                     m_allDetilsWid->resetDataJson(record);
                                 },
                                 {}});
}

void MainWindow::handleMousePressed(QJsonObject record)
{
    openDetails(record, false);
}

void MainWindow::handleLiveMousePressed(QJsonObject record)
{
    openDetails(record, true);
}

void MainWindow::handleLocalPlayPressed(QString filePath)
{
    switchTo(m_localPlayWidget, 8, {false, true, [this, filePath] {
                                        openRecordPage(m_localPlayWidget);
                                        m_localPlayWidget->playLocalFile(filePath);
                                    },
                                    {}});
}

void MainWindow::showPreviousMainWid()
{
    // Only these seven pages can be returned to; when m_preMainWid is none of them, for instance
    // still null, the stack and the current page stay as they are. No page is told to leave or
    // load here.
    const std::pair<baseMainWid*, int> pages[] = {{m_homePageWid, 0}, {m_liveWid, 1},   {m_playWid, 2},
                                                  {m_microLessonWid, 3}, {m_familyEduWid, 4}, {m_allInfoWid, 5},
                                                  {m_searchWid, 7}};
    for (const auto& [page, index] : pages) {
        if (page == m_preMainWid) {
            ui->stackedWidget->setCurrentIndex(index);
            m_curMainWid = m_preMainWid;
            return;
        }
    }
}

void MainWindow::handleDetilesClosed()
{
    showPreviousMainWid();
}

void MainWindow::handleLocalPlayClosed()
{
    LOG_DEBUG << "handleLocalPlayClosed";
    showPreviousMainWid();
}

void MainWindow::handleVideoSessionClosed()
{
    LOG_DEBUG << "handleVideoSessionClosed";
    showPreviousMainWid();
}

void MainWindow::handleLoginSuccessed()
{
    // The rest of the window is built first, since the top bar's setters and the home page below
    // need it.
    finishBuilding();
    UserData* user = UserData::getInstance();
    ui->m_topwid->setUserName(user->m_userRealname);
    // A user with no picture gets an empty pixmap.
    ui->m_topwid->setUserHeadImg(user->m_userPixmap ? *user->m_userPixmap : QPixmap());
    ui->m_topwid->setUserRole(user->m_roleFlag);
    m_liveLogin->hide();
    show();
    // The home page has been current since wire() without any switch loading it, so it is loaded
    // here.
    m_homePageWid->loadMainWid();
}

void MainWindow::handleResetMainWid()
{
    QObject* from = sender();
    int index = -1;
    // The sender's class picks its stack index, the same numbers switchTo uses; any other sender
    // changes nothing.
    if (qobject_cast<FamilyEduWidget*>(from)) {
        LOG_DEBUG << "FamilyEduWidget";
        index = 4;
    } else if (qobject_cast<LiveWidget*>(from)) {
        LOG_DEBUG << "LiveWidget";
        index = 1;
    } else if (qobject_cast<MicroLessonWidget*>(from)) {
        LOG_DEBUG << "MicroLessonWidget";
        index = 3;
    } else if (qobject_cast<TeacherTrainWidget*>(from)) {
        LOG_DEBUG << "TeacherTrainWidget";
        index = 10;
    } else if (qobject_cast<PlayWidget*>(from)) {
        LOG_DEBUG << "PlayWidget";
        index = 2;
    }
    if (index >= 0)
        scrollAreaOf(index)->verticalScrollBar()->setValue(0);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    // Forwards to the base class only.
    QMainWindow::keyReleaseEvent(event);
}
