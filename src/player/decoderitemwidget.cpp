/*
 * Runs one row of the decoder page as a raised frame holding a divider line, a check box whose
 * text is the decoder name, a "+" button, a description label, and a property form built for a
 * decoder. Pressing the check box or anywhere on the frame marks the row as highlighted and emits
 * selected; toggling the box emits enableChanged. buildUiFor must be called with the decoder
 * before the "+" button does anything, because the form widget stays null until then. Options are
 * read back from the PropertyEditor, not from the form widget.
 */
#include "decoderitemwidget.h"

#include "propertyeditor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

// The child widgets are created without a parent and become children of this frame when they are
// added to m_layout, which is installed on the frame.
DecoderItemWidget::DecoderItemWidget(QWidget* parent)
    : QFrame(parent)
    , decoderName(new QCheckBox())
    , description_(new QLabel())
    , editor(new PropertyEditor(this))
    , m_layout(new QVBoxLayout())
{
    // The frame width insets the content; the frame line itself is not painted.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setLayout(m_layout);
    auto* line = new QFrame();
    line->setFrameShape(QFrame::HLine);
    m_layout->addWidget(line);
    auto* row = new QHBoxLayout();
    row->addWidget(decoderName);
    auto* expand = new QToolButton();
    expand->setText(QStringLiteral("+"));
    row->addWidget(expand);
    m_layout->addLayout(row);
    m_layout->addWidget(description_);
    // Pressing the check box selects the row before the click toggles it, so the page knows the
    // current row when enableChanged arrives.
    connect(decoderName, SIGNAL(pressed()), this, SLOT(checkPressed()));
    connect(decoderName, SIGNAL(toggled(bool)), this, SIGNAL(enableChanged()));
    connect(expand, SIGNAL(clicked()), this, SLOT(toggleEditorVisible()));
}

void DecoderItemWidget::buildUiFor(QObject* decoder)
{
    // The editor reads the decoder's properties before it builds the form, and getOptions later
    // returns those values.
    editor->readProperties(decoder);
    editorWidget = editor->buildEditor(decoder);
    // With no form built, editorWidget stays null and toggleEditorVisible returns early, so "+"
    // does nothing.
    if (!editorWidget)
        return;
    editorWidget->setEnabled(true);
    m_layout->addWidget(editorWidget);
    // The form starts hidden, matching the "+" text that the constructor sets.
    editorWidget->setVisible(false);
}

QVariantHash DecoderItemWidget::getOptions() const
{
    return editor->propertyValues();
}

void DecoderItemWidget::select(bool value)
{
    highlighted = value;
    update();
}

void DecoderItemWidget::setName(const QString& name)
{
    decoderName->setText(name);
}

QString DecoderItemWidget::name() const
{
    return decoderName->text();
}

void DecoderItemWidget::setDescription(const QString& description)
{
    description_->setText(description);
}

QString DecoderItemWidget::description() const
{
    return description_->text();
}

void DecoderItemWidget::setChecked(bool checked)
{
    decoderName->setChecked(checked);
}

bool DecoderItemWidget::isChecked() const
{
    return decoderName->isChecked();
}

void DecoderItemWidget::checkPressed()
{
    select(true);
    emit selected(this);
}

// A press anywhere on the frame selects the row; the event does not reach the base class.
void DecoderItemWidget::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    checkPressed();
}

void DecoderItemWidget::paintEvent(QPaintEvent* event)
{
    // The tint is a semi-transparent blue over the whole rect, painted before the base class
    // draws.
    if (highlighted) {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 100, 200, 100));
    }
    QWidget::paintEvent(event);
}

void DecoderItemWidget::toggleEditorVisible()
{
    if (!editorWidget)
        return;
    editorWidget->setHidden(!editorWidget->isHidden());
    if (auto* b = qobject_cast<QToolButton*>(sender()))
        b->setText(editorWidget->isHidden() ? QStringLiteral("+") : QStringLiteral("-"));
    // Resizing the parent lets the page re-lay its rows when the form grows or shrinks the row.
    if (parentWidget())
        parentWidget()->adjustSize();
}
