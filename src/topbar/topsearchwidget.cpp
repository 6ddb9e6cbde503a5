/*
 * Builds the designer form and turns its push button's click into clickedBtnLiveMedia; none of the
 * other signals is emitted here.
 */
#include "topsearchwidget.h"
#include "ui_topsearchwidget.h"

TopSearchWidget::TopSearchWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TopSearchWidget)
{
    ui->setupUi(this);
}

TopSearchWidget::~TopSearchWidget()
{
    delete ui;
}

void TopSearchWidget::on_pushButton_clicked()
{
    emit clickedBtnLiveMedia();
}
