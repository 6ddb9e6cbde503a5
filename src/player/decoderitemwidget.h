#pragma once
// One row of the decoder page: a check box named after the decoder, its description, a
// "+" button that shows the decoder's option form, and a highlight when selected.

#include <QFrame>

class PropertyEditor;
class QCheckBox;
class QLabel;
class QVBoxLayout;

class DecoderItemWidget : public QFrame
{
    Q_OBJECT
public:
    explicit DecoderItemWidget(QWidget* parent = nullptr);

    void buildUiFor(QObject* decoder);
    QVariantHash getOptions() const;
    void select(bool selected);

    void setName(const QString& name);
    QString name() const;
    void setDescription(const QString& description);
    QString description() const;
    void setChecked(bool checked);
    bool isChecked() const;

signals:
    void enableChanged();
    void selected(DecoderItemWidget* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void checkPressed();
    void toggleEditorVisible();

private:
    bool highlighted = false;
    QCheckBox* decoderName;
    QLabel* description_;
    PropertyEditor* editor;
    QWidget* editorWidget = nullptr;
    QVBoxLayout* m_layout;
};
