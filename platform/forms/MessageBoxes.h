#pragma once

#include <QMessageBox>

// A message box of the platform, owned by a window of the program: its text is shown as it
// stands, and it comes up centred on the screen at the size its text gives it.
class TMessageBox : public QMessageBox {
    Q_OBJECT
public:
    TMessageBox(Icon icon, const QString& caption, const QString& text, QWidget* owner);

    // The role of the button that closed the box, or InvalidRole.
    ButtonRole ClickedRole() const;

protected:
    void showEvent(QShowEvent* event) override;
};
