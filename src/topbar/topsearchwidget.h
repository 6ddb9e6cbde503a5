#pragma once
// An earlier form of the top bar, kept in the build; nothing constructs it.

#include <QWidget>

namespace Ui {
class TopSearchWidget;
}

class TopSearchWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TopSearchWidget(QWidget* parent = nullptr);
    ~TopSearchWidget() override;

signals:
    void clickedBtnHomePage();
    void clickedBtnLiveMedia();
    void clickedBtnPlayMedia();
    void clickedBtnMicroLsnMedia();
    void clickedBtnFamilyEdu();
    void clickedBtnPersonInfo();
    void clickedbtnMySetting();
    void clickedBtnPersonCache();
    void clickedBtnPersonSpace();
    void clickedBtnSearch(const QString& text);

private slots:
    void on_pushButton_clicked();

private:
    Ui::TopSearchWidget* ui;
};
