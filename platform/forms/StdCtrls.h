#pragma once

#include <QLabel>
#include <QLineEdit>

// A caption; with AutoSize (the default) it takes the size of its text, keeping its top-left
// corner.
class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool autoSize READ AutoSize WRITE setAutoSize)
public:
    explicit TLabel(QWidget* parent = nullptr);

    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool value);
    void setText(const QString& text);

protected:
    bool event(QEvent* event) override;

private:
    void AdjustBounds();

    bool autoSize_ = true;
};

// A one-line edit box; with AutoSelect (the default) its whole text is selected whenever it
// receives the focus other than by a mouse click.
class TEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(bool autoSelect READ AutoSelect WRITE setAutoSelect)
public:
    explicit TEdit(QWidget* parent = nullptr);

    bool AutoSelect() const { return autoSelect_; }
    void setAutoSelect(bool value) { autoSelect_ = value; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    bool autoSelect_ = true;
};
