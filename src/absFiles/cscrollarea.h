#pragma once
// Scroll area whose scroll bars open no context menu.

#include <QScrollArea>

class CScrollArea : public QScrollArea
{
public:
    explicit CScrollArea(QWidget* parent = nullptr);
    ~CScrollArea() override;
};
