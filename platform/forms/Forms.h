#pragma once

// A form's code reaches the application object and the dialogs through its own header.
#include "Application.h"
#include "Dialogs.h"

#include <QWidget>
#include <functional>

class QAbstractButton;

// A key as the window's key handler receives it: a virtual-key code, and the shift state.
using Word = quint16;
enum : Word {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_INSERT = 45,
    VK_DELETE = 46,
    VK_F1 = 112,
};
enum TShiftStateFlag { ssShift = 0x1, ssAlt = 0x2, ssCtrl = 0x4 };
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

// The message that moves the focus: with lParam 0, wParam 0 means the next control of the tab
// order and any other wParam the previous one.
inline constexpr unsigned WM_NEXTDLGCTL = 0x0028;

// A top-level window built from a stored definition: border icons, position, the design text
// height it scales from, and key preview.
class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(BorderIcons borderIcons READ borderIcons WRITE setBorderIcons)
    Q_PROPERTY(TPosition position READ position WRITE setPosition)
    Q_PROPERTY(bool scaled READ scaled WRITE setScaled)
    Q_PROPERTY(int textHeight READ textHeight WRITE setTextHeight)
    Q_PROPERTY(bool keyPreview READ keyPreview WRITE setKeyPreview)
public:
    enum BorderIcon { biSystemMenu = 0x1, biMinimize = 0x2, biMaximize = 0x4 };
    Q_DECLARE_FLAGS(BorderIcons, BorderIcon)
    Q_FLAG(BorderIcons)
    enum TPosition { poDesigned, poScreenCenter };
    Q_ENUM(TPosition)

    explicit TForm(QWidget* parent = nullptr);

    BorderIcons borderIcons() const { return borderIcons_; }
    void setBorderIcons(BorderIcons icons);
    TPosition position() const { return position_; }
    void setPosition(TPosition position) { position_ = position; }
    // When the text height of the window's font differs from the design text height, every
    // control's position and size are scaled by their ratio as the window is first shown.
    bool scaled() const { return scaled_; }
    void setScaled(bool value) { scaled_ = value; }
    int textHeight() const { return textHeight_; }
    void setTextHeight(int value) { textHeight_ = value; }
    bool keyPreview() const { return keyPreview_; }
    void setKeyPreview(bool value) { keyPreview_ = value; }

    // The control inside the window that has, or last had, the focus.
    QWidget* ActiveControl() const { return focusWidget(); }

    // The window's key handler, shown every key before the focused control when KeyPreview is
    // on; a key set to 0 goes no further.
    std::function<void(QObject* sender, Word& key, TShiftState shift)> OnKeyDown;

    // Handles a message sent to the window; only WM_NEXTDLGCTL with lParam 0 is known.
    void Perform(unsigned message, quintptr wParam, qintptr lParam);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ScaleBy(int numerator, int denominator);
    // Moves the focus to the next or previous control of the tab order that can take it.
    void SelectNext(bool forward);
    // Offers a key pressed in `control` to the window; true when it went no further.
    bool HandleKey(QWidget* control, QKeyEvent* event);
    struct KeyPress;
    // The steps of HandleKey, in the order the key meets them; each true when it took the key.
    bool TabKey(const KeyPress& press);
    bool ArrowOnButton(const KeyPress& press);
    bool EnterOnButton(const KeyPress& press);
    bool KeyHandler(const KeyPress& press);
    bool Accelerator(const KeyPress& press);
    QAbstractButton* ButtonMarkedWith(int key) const;

    BorderIcons borderIcons_ = BorderIcons(biSystemMenu | biMinimize | biMaximize);
    TPosition position_ = poDesigned;
    bool scaled_ = true;
    int textHeight_ = 13;
    bool keyPreview_ = false;
    bool shown_ = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TForm::BorderIcons)
