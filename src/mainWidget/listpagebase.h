#pragma once
// The list pages of the stack (live, on-demand, micro-lesson, family-education, search and
// teacher-training catalogues) are built on one template: an optional filter row, the
// advert strip shown on the first page of all courses, a card grid of twelve and the pager.
// The page sends its list request for the current filter button at the current page number
// under the busy cursor, reads the reply's paging state, lays out the pager, fills the grid
// and sizes itself after the grid. The live, on-demand and micro-lesson pages also share the
// subject filter box built here. Each page declares its own signal sendMousePressed(QJsonObject)
// and the slots of its catalogue, which do what the protected functions here do.

#include "absFiles/basemainwid.h"
#include "logprefix.h"

#include <QJsonObject>
#include <QList>

class BaseGridWidget;
class BaseTrunsWid;
class QGroupBox;
class myPushButton;

class ListPageBase : public baseMainWid
{
    Q_OBJECT
public:
    // What tells the pages apart.
    struct Options
    {
        QString listPath;         // the list request's path
        QString advertPath;       // the advert request's path (pages with an advert strip)
        QString subjectPrefix;    // "lc", "dc" or "mc" on the subject catalogues
        QString successNote;      // the log note of a successful list reply
        // The page's slot that relays the records of its grid and advert strip.
        const char* relaySlot = SLOT(onClickedMousePressed(QJsonObject));
        bool sendsClient = false; // the list body carries "client": "pc"
        bool logsHeight = false;  // a log line at each height change
        bool pagerNeedsHits = false; // a reply without hits leaves the pager as it was
        bool resetsScroll = true; // resetMainWid() after each reply that filled the grid
    };
    ~ListPageBase() override;

    // Reloads the current filter at the current page number.
    void refreshMainWid() override;
    // The subject catalogues: the advert step, the selected subject and the list request.
    void startPost(QObject* filterButton) override;

    BaseGridWidget* cardGrid() const { return m_cardGrid; }
    BaseTrunsWid* advertStrip() const { return m_advertStrip; }
    QGroupBox* filterBox() const { return m_filterBox; }
    myPushButton* moreButton() const { return m_btnMore; }
    // The fourteen subject buttons in table order (empty on pages without subjects).
    QList<myPushButton*> subjectButtons() const { return m_subjectButtons; }

protected:
    ListPageBase(QWidget* parent, const Options& options);

    // Building blocks, called by the page's constructor in this order. They connect by
    // signature to the slots the page declares: handleBtnSubject() and hideOrShowAllBtn()
    // (subject filter), slotPostFinishedTruns(QNetworkReply*) (advert strip),
    // handleHeightChanged() and the relay slot of the options (card grid, advert strip).
    // Minimum size 1100 x minHeight and the fixed initial height.
    void initPageSize(int minHeight);
    // The hidden subject filter box with its fourteen buttons and "更多" under it, as m_filterRow.
    void initSubjectFilter();
    // m_filterRow holding a spacer, the given layout and a spacer.
    void initFilterRow(QLayout* filters);
    // The advert strip in m_advertRow with its request helper; its records are relayed.
    void initAdvertStrip(BaseTrunsWid* strip);
    // The hidden card grid in m_cardRow; its records are relayed.
    void initCardRow(BaseGridWidget* grid);
    // The pager row, the bottom row, the rows in m_mainLayout and the pager origin.
    void initLowerRows();

    // Shows the strip and posts the advert request on the first page of the first filter;
    // otherwise hides the strip.
    void advertStep(bool firstFilter);
    // The normal style on all subject buttons.
    void resetBtnStyle();
    // A list request's body: the current page number, the page size and keyword.
    QJsonObject listBody(const QString& keyword = QString()) const;
    // Pushes the busy cursor and posts body to the list path.
    virtual void startPostLiveWidJson(QJsonObject body);

    // What the pages' slots do. Each page declares the slots of its own catalogue; its log
    // lines name the page's function, whose LOG_SITE the page hands in.
    // The list reply: the paging state, the pager, the grid filled.
    void readListReply(QNetworkReply* reply, const orvanto::LogSite& site);
    // A filter button was chosen: it becomes the current filter, asked for at the current
    // page number; the reply's page_now then rules.
    void chooseFilter(QObject* button);
    // Fixes the page's height after its grid, never below the main window's page area.
    void fixPageHeight(const orvanto::LogSite& site);
    // Opens or closes the subject filter box.
    void toggleFilterBox();
    // The advert reply: its items to the strip.
    void readAdvertReply(QNetworkReply* reply);

    Options m_options;
    BaseGridWidget* m_cardGrid = nullptr;
    BaseTrunsWid* m_advertStrip = nullptr;
    PostDataJson* m_advertPost = nullptr;
    QGroupBox* m_filterBox = nullptr;
    myPushButton* m_btnMore = nullptr;
    QList<myPushButton*> m_subjectButtons;
    myPushButton* m_btnAll = nullptr;

private:
    // List requests whose busy cursor is still pushed.
    int m_busyRequests = 0;
};
