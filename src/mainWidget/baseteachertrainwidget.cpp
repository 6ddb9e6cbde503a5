/*
 * Builds the teacher-training form and hands its three row layouts and twelve TeacherTrainWid
 * cards, in row order, to adoptCards; from then on BaseGridWidget does all filling and relaying.
 */
#include "baseteachertrainwidget.h"
#include "ui_baseteachertrainwidget.h"

BaseTeacherTrainWidget::BaseTeacherTrainWidget(QWidget* parent)
    : BaseGridWidget(parent)
    , ui(new Ui::BaseTeacherTrainWidget)
{
    ui->setupUi(this);
    adoptCards<TeacherTrainWid>({ui->horizontalLayout, ui->horizontalLayout_2, ui->horizontalLayout_3},
                                {ui->widget_1, ui->widget_2, ui->widget_3, ui->widget_4, ui->widget_5, ui->widget_6,
                                 ui->widget_7, ui->widget_8, ui->widget_9, ui->widget_10, ui->widget_11,
                                 ui->widget_12});
}

BaseTeacherTrainWidget::~BaseTeacherTrainWidget()
{
    delete ui;
}
